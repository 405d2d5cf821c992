/*
 * Finds the application's visible top-level windows and paints them in a row onto one image. The
 * list from the first function is meant to feed the second, which keeps its order from left to
 * right. Sizes are handled in logical pixels, and the device pixel ratio is applied only when the
 * canvas is created.
 */
#include "tour/window_shot.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <algorithm>

namespace tavrin::tour {

namespace {

constexpr int kGap = 16;          // logical pixels around and between windows
constexpr int kTitleHeight = 22;  // the stand-in frame's title strip
const QColor kBackdrop(64, 70, 78);
const QColor kTitleStrip(38, 76, 122);

}  // namespace

QList<QWidget*> VisibleWindows() {
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && type != Qt::ToolTip && type != Qt::Popup &&
            type != Qt::Desktop) {
            windows.append(widget);
        }
    }
    // topLevelWidgets() has no defined order; modal windows go last.
    std::stable_sort(windows.begin(), windows.end(),
                     [](QWidget* a, QWidget* b) { return !a->isModal() && b->isModal(); });
    return windows;
}

// All windows are grabbed before painting because the canvas size depends on every one. Pointers
// must not be null; an empty list gives a bare 16 by 32 backdrop.
QImage ShootWindows(const QList<QWidget*>& windows) {
    QList<QPixmap> shots;
    qreal dpr = 1.0;
    int width = kGap, height = 0;
    for (QWidget* window : windows) {
        QPixmap shot = window->grab();
        // The largest ratio wins, so the sharpest window keeps its detail.
        dpr = std::max(dpr, shot.devicePixelRatio());
        const QSize logical = shot.deviceIndependentSize().toSize();
        width += logical.width() + kGap;
        height = std::max(height, logical.height() + kTitleHeight);
        shots.append(shot);
    }
    // Windows of 300x200 and 100x80 give width 16+316+116 = 448 and height 222+32 = 254.
    height += 2 * kGap;

    QImage image(QSize(width, height) * dpr, QImage::Format_RGB32);
    // Must be set before the painter starts, so that it draws in logical coordinates.
    image.setDevicePixelRatio(dpr);
    image.fill(kBackdrop);
    QPainter painter(&image);
    int x = kGap;
    for (qsizetype i = 0; i < shots.size(); ++i) {
        const QSize logical = shots[i].deviceIndependentSize().toSize();
        const QRect strip(x, kGap, logical.width(), kTitleHeight);
        painter.fillRect(strip, kTitleStrip);
        const QIcon icon = windows[i]->windowIcon();
        if (!icon.isNull()) icon.paint(&painter, QRect(x + 3, kGap + 3, 16, 16));
        painter.setPen(Qt::white);
        painter.setFont(QApplication::font());
        // The icon ends 19 pixels into the strip, so text starting at 24 clears it.
        painter.drawText(strip.adjusted(24, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         windows[i]->windowTitle());
        painter.drawPixmap(QPoint(x, kGap + kTitleHeight), shots[i]);
        x += logical.width() + kGap;
    }
    return image;
}

}  // namespace tavrin::tour
