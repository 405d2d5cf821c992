#include "console/spoken_text.h"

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

// "N bytes: xx xx ...": each character as its byte; one that stands for no
// byte (the label did not get it from a byte) as four digits.
QString AsBytes(QStringView line) {
    QStringList digits;
    for (const QChar c : line) {
        const std::optional<std::uint8_t> byte = ByteOf(c);
        digits << (byte ? QStringLiteral("%1").arg(*byte, 2, 16, QLatin1Char('0'))
                        : QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
    }
    const QString count =
        line.size() == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(line.size());
    return count + QStringLiteral(": ") + digits.join(QLatin1Char(' '));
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
