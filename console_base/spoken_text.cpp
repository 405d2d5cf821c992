#include "console_base/spoken_text.h"

#include <QStringList>
#include <algorithm>
#include <optional>

#include "console_runtime/code_page.h"

namespace tavrin {

namespace {

bool HoldsControlCharacter(QStringView line) {
    return std::any_of(line.begin(), line.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The byte a shown character stands for. Bytes reach a label in two ways: the
// engine carries byte b as U+00b ("Binary Enc"), and the scrambled view shows
// byte b as its character in the code page. The two agree on every character
// up to U+00FF (the code page puts its own characters for 0x80-0x9F above
// U+00FF), so such a character is its own byte and any other is looked up in
// the code page.
std::optional<std::uint8_t> ByteOf(QChar c) {
    if (c.unicode() <= 0xFF) return static_cast<std::uint8_t>(c.unicode());
    return console_runtime::AnsiCharToByte(c.unicode());
}

// A value's hexadecimal digits as a synthesizer reads them one by one:
// capitals, a space between digits ("8 5", not "85" read as eighty-five; "B E",
// not the word "be"). A capital A followed by a space is read as the article,
// so an A is joined to a numeral that follows it ("A0") and to a letter by a
// full stop ("A.D"), which speech does not voice.
QString SpelledHex(unsigned value, int digitCount) {
    const QString digits =
        QStringLiteral("%1").arg(value, digitCount, 16, QLatin1Char('0')).toUpper();
    QString spelled;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && digits[i - 1] != u'A') spelled += u' ';
        if (i > 0 && digits[i - 1] == u'A' && digits[i].isLetter()) spelled += u'.';
        spelled += digits[i];
    }
    return spelled;
}

// "N bytes: 0 1, A.A, 7 8.": each character as its byte, the bytes apart by
// commas and the run closed by a full stop, so that speech pauses between
// bytes and after the last; a character that stands for no byte (the label
// did not get it from a byte) as four digits.
QString AsBytes(QStringView line) {
    QStringList bytes;
    for (const QChar c : line) {
        const std::optional<std::uint8_t> byte = ByteOf(c);
        bytes << (byte ? SpelledHex(*byte, 2) : SpelledHex(c.unicode(), 4));
    }
    const QString count =
        line.size() == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(line.size());
    return count + QStringLiteral(": ") + bytes.join(QStringLiteral(", ")) + u'.';
}

// Where the line that starts at `from` ends: at its CR or LF, or at the end.
qsizetype LineEnd(QStringView text, qsizetype from) {
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') return i;
    }
    return text.size();
}

}  // namespace

QString SpokenText(const QString& shown) {
    const QStringView text(shown);
    QStringList spoken;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = LineEnd(text, start);
        const QStringView line = text.sliced(start, end - start);
        if (HoldsControlCharacter(line)) {
            // Bytes from here on: a CR or LF among them is a byte of theirs,
            // so the rest of the text is read as one run, breaks included.
            spoken << AsBytes(text.sliced(start));
            break;
        }
        spoken << line.toString();
        if (end == text.size()) break;
        start = end + (text.sliced(end).startsWith(u"\r\n") ? 2 : 1);
    }
    return spoken.join(QLatin1Char('\n'));
}

}  // namespace tavrin
