// The main window's fixed layout: every control in tab order, with its caption
// and its place in twips (1/1440 inch; 15 twips make one logical pixel).
#pragma once

#include <QRect>
#include <array>

namespace tavrin {

enum class ControlKind { Button, Label };

struct ControlRow {
    const char* name;  // object name, e.g. "Command1"
    ControlKind kind;
    const char* caption;           // text at start; labels start empty
    int left, top, width, height;  // twips
};

inline constexpr int kTwipsPerPixel = 15;

// Client area of the main window in twips.
inline constexpr int kClientWidthTwips = 7365;
inline constexpr int kClientHeightTwips = 6330;

// Every control, in tab order.
inline constexpr std::array<ControlRow, 18> kControlTable{{
    {"Command1", ControlKind::Button, "Text Init", 480, 360, 1215, 735},
    {"Command2", ControlKind::Button, "Binary Init", 480, 1560, 1215, 615},
    {"Command5", ControlKind::Button, "Text Enc", 2400, 360, 1215, 615},
    {"Command6", ControlKind::Button, "Binary Enc", 2400, 1560, 1215, 615},
    {"Command7", ControlKind::Button, "Shutdown", 480, 3960, 1215, 615},
    {"Command8", ControlKind::Button, "Encrypt Text File", 4320, 120, 2535, 495},
    {"Command9", ControlKind::Button, "Encrypt Binary File", 4320, 2520, 2535, 495},
    {"Command10", ControlKind::Button, "Decrypt Text File", 4320, 720, 2535, 495},
    {"Command11", ControlKind::Button, "Decrypt Binary File", 4320, 3120, 2535, 495},
    {"Command12", ControlKind::Button, "&Quit", 2400, 3960, 1215, 615},
    {"Label1", ControlKind::Label, "", 360, 4800, 6855, 615},
    {"Label2", ControlKind::Label, "", 360, 5640, 6855, 255},
    {"Command13", ControlKind::Button, "Encrypt Text Expanded", 4320, 1320, 2535, 495},
    {"Command14", ControlKind::Button, "Decrypt Text Expanded", 4320, 1920, 2535, 495},
    {"Command15", ControlKind::Button, "Encrypt Binary File Expand", 4320, 3720, 2535, 495},
    {"Command16", ControlKind::Button, "Decrypt Binary File Expand", 4320, 4320, 2535, 495},
    {"Command17", ControlKind::Button, "Scramble File", 480, 2760, 1215, 615},
    {"Command18", ControlKind::Button, "XScramble", 2400, 2760, 1215, 615},
}};

// Logical pixels for a length in twips.
constexpr int TwipsToPixels(int twips) {
    return twips / kTwipsPerPixel;
}

inline QRect PixelRect(const ControlRow& row) {
    return QRect(TwipsToPixels(row.left), TwipsToPixels(row.top), TwipsToPixels(row.width),
                 TwipsToPixels(row.height));
}

}  // namespace tavrin
