// What the end of a command tells a screen reader user, whose focus stays on
// the button just pressed: that the command finished and what each result
// label it changed now reads.
#pragma once

#include <QString>
#include <vector>

namespace tavrin {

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

}  // namespace tavrin
