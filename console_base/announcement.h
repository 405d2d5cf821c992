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

// The same once `window` is the active window again (at once when it is, and
// after a second at most otherwise), so that the screen reader has presented
// the window's return before it hears the text.
void AnnounceOnceActive(QWidget& window, const QString& text);

// A result label's text before and after a command, as shown, and whether
// the command set it (to the same text or another).
struct LabelChange {
    QString description;  // the label's accessible description
    QString before;
    QString after;
    bool set = false;
};

// "Text Enc finished. 39 characters encrypted into 10 and decrypted back to
// the same text. Result of the encryption: TV1:... Result of the decryption:
// This is a test ...": the caption (access-key ampersands dropped), the
// summary when there is one, then each label the command set by its
// description and spoken text, the same text as before included, or as
// cleared when the command emptied it. A label the command did not set, or
// set empty while it was empty, is left out: the short part comes first and
// the long content after it.
QString CommandEndAnnouncement(const QString& caption, const QString& summary,
                               const std::vector<LabelChange>& labels);

// The summary of an in-memory round trip: how much was encrypted into how
// much, and whether the decryption gave the original back ("15 bytes
// encrypted into 72 and decrypted back to the same bytes").
enum class RoundTripOf { Text, Bytes };
QString RoundTripSummary(RoundTripOf kind, const QString& original, const QString& encrypted,
                         const QString& decrypted);

// What a screen reader is told when an engine call of `caption` takes long.
QString CommandWorkingAnnouncement(const QString& caption);

// A box's title and prompt as one announcement ("Not Yet. You must first do
// a Text Init."), for a box that was answered before it could be heard.
QString BoxAnnouncement(const QString& title, const QString& prompt);

// A caption as read and as drawn: the access-key ampersands dropped ("&Quit"
// is "Quit"), "&&" one ampersand.
QString CaptionAsRead(const QString& caption);

}  // namespace tavrin
