// A window's fixed layout as one table: every control in tab order, with its
// caption, its place in twips (1/1440 inch; 15 twips make one logical pixel),
// the member function of the window that handles a button's click, and what
// a label shows, for assistive tools.
#pragma once

#include <QRect>
#include <QSize>
#include <span>
#include <string_view>

namespace tavrin {

enum class ControlKind { Button, Label };

template <class Window>
struct ControlRow {
    const char* name;  // object name, e.g. "Command1"
    ControlKind kind;
    const char* caption;           // text at start
    int left, top, width, height;  // twips
    void (Window::*handler)();     // a button's click; nullptr for labels
    const char* description;       // a label's accessible description; "" for buttons
};

inline constexpr int kTwipsPerPixel = 15;

// Logical pixels for a length in twips.
constexpr int TwipsToPixels(int twips) {
    return twips / kTwipsPerPixel;
}

constexpr QSize PixelSize(int widthTwips, int heightTwips) {
    return QSize(TwipsToPixels(widthTwips), TwipsToPixels(heightTwips));
}

template <class Window>
constexpr QRect PixelRect(const ControlRow<Window>& row) {
    return QRect(TwipsToPixels(row.left), TwipsToPixels(row.top), TwipsToPixels(row.width),
                 TwipsToPixels(row.height));
}

// The row of the named control, or nullptr.
template <class Window>
const ControlRow<Window>* FindControl(std::span<const ControlRow<Window>> table,
                                      std::string_view name) {
    for (const ControlRow<Window>& row : table) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

}  // namespace tavrin
