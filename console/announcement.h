// Messages for screen readers that nothing on the screen shows: what a
// command changed, read out without moving the keyboard focus. At the end of
// a command the screen reader user, whose focus stays on the button just
// pressed, hears that the command finished and what each result label it
// changed now reads.
#pragma once

#include <QString>
#include <vector>

class QWidget;

namespace tavrin {

// Tells assistive tools `text` as a notification of `window` (Orca speaks
// it whatever has the focus). The window gets an accessible child that it
// draws nothing for and that takes no focus; its name is the last text
// announced.
void Announce(QWidget& window, const QString& text);

// A result label's text before and after a command, as shown.
struct LabelChange {
    QString description;  // the label's accessible description
    QString before;
    QString after;
};

// "Text Enc finished. Result of the encryption: TV1:... Result of the
// decryption: This is a test ...": the caption (access-key ampersands
// dropped), then each changed label by its description and spoken text, or
// as cleared when it became empty. Labels that kept their text are left out.
QString CommandEndAnnouncement(const QString& caption, const std::vector<LabelChange>& labels);

// A caption as read and as drawn: the access-key ampersands dropped ("&Quit"
// is "Quit"), "&&" one ampersand.
QString CaptionAsRead(const QString& caption);

}  // namespace tavrin
