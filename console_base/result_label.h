// The result labels both windows show their results in.
#pragma once

#include <QLabel>
#include <QRect>
#include <QString>

class QWidget;

namespace tavrin {

// A result label: plain text broken at word boundaries from the top-left,
// black on the window's grey, never focused, fixed in size. It shows only the
// lines that fit whole; a line that would be cut by the bottom edge is not
// drawn at all. Assistive tools find it by `description` and read its text
// in a form speech can carry (SpokenText).
class ResultLabel : public QLabel {
  public:
    ResultLabel(QWidget* parent, const QRect& geometry, const QString& name,
                const QString& description, const QString& text = QString());

    // Replaces the whole text and tells assistive tools that it changed.
    void setResultText(const QString& text);
    // How many times setResultText has run, so that what a command set is
    // known even where the text stayed the same.
    int timesSet() const { return timesSet_; }

    // How many lines of text fit whole in the label's height (at least one).
    int visibleLineCount() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int timesSet_ = 0;
};

}  // namespace tavrin
