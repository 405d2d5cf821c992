// What assistive tools read for a result label: the shown text where speech
// can carry it, and the bytes in hexadecimal where it cannot.
#pragma once

#include <QString>

namespace tavrin {

// The shown text line by line (lines end at CR LF, CR or LF; the spoken lines
// are joined with LF). A line that holds a control character shows bytes, one
// character per byte, so it is read as its length and its bytes in the
// system's code page, e.g. "72 bytes: 01 aa 78"; every other line is read as
// it is shown.
QString SpokenText(const QString& shown);

}  // namespace tavrin
