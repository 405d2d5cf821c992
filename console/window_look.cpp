#include "console/window_look.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QWidget>
#include <algorithm>

#include "console/console_accessibility.h"
#include "console/spoken_text.h"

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

ResultLabel::ResultLabel(QWidget* parent, const QRect& geometry, const QString& name,
                         const QString& description, const QString& text)
    : QLabel(parent) {
    // Before anything asks for the label's accessible interface; the text is
    // set only here, once this is a ResultLabel, so the interface found for it
    // is the result label's own.
    InstallConsoleAccessibility();
    setObjectName(name);
    setAccessibleDescription(description);
    setText(text);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus);
    setMargin(0);
    setIndent(0);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWindowGrey);
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    setGeometry(geometry);
    setFixedSize(geometry.size());  // text that does not fit is not seen
}

void ResultLabel::setResultText(const QString& text) {
    const QString before = SpokenText(this->text());
    setText(text);
    ++timesSet_;
    NotifySpokenTextChange(*this, before, SpokenText(text));
}

int ResultLabel::visibleLineCount() const {
    const int spacing = std::max(1, fontMetrics().lineSpacing());
    return std::max(1, contentsRect().height() / spacing);
}

void ResultLabel::paintEvent(QPaintEvent* event) {
    // QLabel would draw a partial line where the label's height ends mid-line;
    // clip to the whole lines so a cut line is not half shown.
    QRect textArea = contentsRect();
    const int spacing = std::max(1, fontMetrics().lineSpacing());
    textArea.setHeight(std::min(textArea.height(), visibleLineCount() * spacing));
    QPainter painter(this);
    painter.setClipRect(textArea);
    style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                          palette(), isEnabled(), text(), foregroundRole());
    (void)event;
}

}  // namespace tavrin
