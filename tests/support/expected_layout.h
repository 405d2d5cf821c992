// The two windows' layouts as the tests expect them, written once and checked
// by hand: every control in tab order with its caption and its place in
// logical pixels at 96 dpi (its twips divided by 15), and each client area.
// The layout tests, the window checks at 1x and 2x and the X11 window test all
// take their expectations from here, never from the program's own tables.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <array>

namespace tavrin::testing {

struct ExpectedControl {
    const char* name;
    const char* caption;  // labels: the text at start
    QRect pixels;
    bool isButton() const { return QString::fromLatin1(name).startsWith(u"Command"); }
};

inline constexpr QSize kExpectedMainClient{491, 422};  // 7365 x 6330 twips

inline const auto kExpectedMainControls = std::to_array<ExpectedControl>({
    {"Command1", "Text Init", {32, 24, 81, 49}},
    {"Command2", "Binary Init", {32, 104, 81, 41}},
    {"Command5", "Text Enc", {160, 24, 81, 41}},
    {"Command6", "Binary Enc", {160, 104, 81, 41}},
    {"Command7", "Shutdown", {32, 264, 81, 41}},
    {"Command8", "Encrypt Text File", {288, 8, 169, 33}},
    {"Command9", "Encrypt Binary File", {288, 168, 169, 33}},
    {"Command10", "Decrypt Text File", {288, 48, 169, 33}},
    {"Command11", "Decrypt Binary File", {288, 208, 169, 33}},
    {"Command12", "&Quit", {160, 264, 81, 41}},
    {"Label1", "", {24, 320, 457, 41}},
    {"Label2", "", {24, 376, 457, 17}},
    {"Command13", "Encrypt Text Expanded", {288, 88, 169, 33}},
    {"Command14", "Decrypt Text Expanded", {288, 128, 169, 33}},
    {"Command15", "Encrypt Binary File Expand", {288, 248, 169, 33}},
    {"Command16", "Decrypt Binary File Expand", {288, 288, 169, 33}},
    {"Command17", "Scramble File", {32, 184, 81, 41}},
    {"Command18", "XScramble", {160, 184, 81, 41}},
});

inline constexpr QSize kExpectedResultsClient{354, 250};  // 5310 x 3750 twips

inline const auto kExpectedResultsControls = std::to_array<ExpectedControl>({
    {"Command1", "&Exit", {128, 184, 81, 33}},
    {"Label1", "Label1", {8, 24, 321, 49}},
    {"Label2", "Label1", {8, 96, 321, 49}},  // Label2 too starts as "Label1"
});

// The expected control of that name in a table.
template <std::size_t N>
const ExpectedControl& Expected(const std::array<ExpectedControl, N>& table, const char* name) {
    for (const ExpectedControl& control : table) {
        if (QString::fromLatin1(control.name) == QString::fromLatin1(name)) return control;
    }
    qFatal("no expected control %s", name);
}

}  // namespace tavrin::testing
