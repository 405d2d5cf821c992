// The look both windows share: the grey background, the bold window font and
// the application icon.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QWidget;

namespace tavrin {

inline const QColor kWindowGrey{192, 192, 192};

// The program's application icon: a padlock over a document, 32x32 in 16 colours.
QIcon ApplicationIcon();

// "MS Sans Serif" 8.25 pt bold, asked for by family name.
QFont WindowFont();

// Grey background, black text and the window font on a top-level window.
void ApplyWindowLook(QWidget& window);

}  // namespace tavrin
