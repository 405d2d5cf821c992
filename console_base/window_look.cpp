#include "console_base/window_look.h"

#include <QPalette>
#include <QPixmap>
#include <QWidget>

#include "app_icon.xpm"

namespace tavrin {

QIcon ApplicationIcon() {
    return QIcon(QPixmap(app_icon_xpm));
}

QFont WindowFont() {
    // Where the face is missing the font system substitutes; a condensed face
    // keeps the longest captions ("Decrypt Binary File Expand") inside their
    // buttons.
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("DejaVu Sans Condensed")});
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    font.setWeight(QFont::Bold);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

void ApplyWindowLook(QWidget& window) {
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, kWindowGrey);
    palette.setColor(QPalette::WindowText, Qt::black);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.setFont(WindowFont());
}

}  // namespace tavrin
