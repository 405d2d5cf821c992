// A window's fixed layout as one table: every control in tab order, with its
// caption, its place in twips (1/1440 inch; 15 twips make one logical pixel),
// the member function of the window that handles a button's click (with what
// the row gives it to run), and what a label shows, for assistive tools.
#pragma once

#include <QRect>
#include <QSize>
#include <span>
#include <string_view>

namespace tavrin {

enum class ControlKind { Button, Label };

// What a row carries beyond its handler, for a window whose buttons share a
// handler: nothing, unless the window names a type.
struct NoCommand {};

template <class Window, class Command = NoCommand>
struct ControlRow {
    const char* name;  // object name, e.g. "Command1"
    ControlKind kind;
    const char* caption;           // text at start
    int left, top, width, height;  // twips
    // A button's click, given the button's row; nullptr for labels.
    void (Window::*handler)(const ControlRow& row);
    const char* description;  // a label's accessible description; "" for buttons
    Command command = {};     // what the handler runs
};

inline constexpr int kTwipsPerPixel = 15;

// Logical pixels for a length in twips.
constexpr int TwipsToPixels(int twips) {
    return twips / kTwipsPerPixel;
}

constexpr QSize PixelSize(int widthTwips, int heightTwips) {
    return QSize(TwipsToPixels(widthTwips), TwipsToPixels(heightTwips));
}

template <class Window, class Command>
constexpr QRect PixelRect(const ControlRow<Window, Command>& row) {
    return QRect(TwipsToPixels(row.left), TwipsToPixels(row.top), TwipsToPixels(row.width),
                 TwipsToPixels(row.height));
}

// The row of the named control, or nullptr.
template <class Row>
const Row* FindControl(std::span<const Row> table, std::string_view name) {
    for (const Row& row : table) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

}  // namespace tavrin
