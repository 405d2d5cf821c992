#include "console_base/result_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <algorithm>

#include "console_base/console_accessibility.h"
#include "console_base/spoken_text.h"
#include "console_base/window_look.h"

namespace tavrin {

ResultLabel::ResultLabel(QWidget* parent, const QRect& geometry, const QString& name,
                         const QString& description, const QString& text)
    : QLabel(parent) {
    // Before anything asks for the label's accessible interface; the text is
    // set only here, once the label is marked as a result label, so the
    // interface found for it is the result label's own.
    InstallConsoleAccessibility();
    AnnounceAsResultLabel(*this);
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
