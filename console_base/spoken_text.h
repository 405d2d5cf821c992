// What assistive tools read for a result label: the shown text where speech
// can carry it, and the bytes in hexadecimal where it cannot.
#pragma once

#include <QString>

namespace tavrin {

// The shown text line by line (lines end at CR LF, CR or LF; the spoken lines
// are joined with LF). A line that holds a control character shows bytes, one
// character per byte: from there to the end the text is read as its length
// and each byte in two hexadecimal digits spelt for speech, the bytes apart
// by commas and the run ended by a full stop, e.g. "5 bytes: 0 1, A.A, 0 D,
// A0, 7 8.", since a CR or LF among bytes is a byte, not the end of a line. A character
// up to U+00FF is that byte, as the engine carries bytes; one above it is its
// byte in the system's code page, as the scrambled view shows bytes. The
// lines before the first such line are read as they are shown.
QString SpokenText(const QString& shown);

}  // namespace tavrin
