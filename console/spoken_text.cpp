#include "spoken_text.h"

#include <QStringList>
#include <algorithm>
#include <optional>

#include "code_page.h"

namespace tavrin {

namespace {

bool HoldsControlCharacter(QStringView line) {
    return std::any_of(line.begin(), line.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

// "N bytes: xx xx ...": each character as its byte in the code page; one that
// has no byte there (the label did not get it from a byte) as four digits.
QString AsBytes(QStringView line) {
    QStringList digits;
    for (const QChar c : line) {
        const std::optional<std::uint8_t> byte = platform::AnsiCharToByte(c.unicode());
        digits << (byte ? QStringLiteral("%1").arg(*byte, 2, 16, QLatin1Char('0'))
                        : QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
    }
    const QString count =
        line.size() == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(line.size());
    return count + QStringLiteral(": ") + digits.join(QLatin1Char(' '));
}

}  // namespace

QString SpokenText(const QString& shown) {
    QString normalised = shown;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList spoken;
    for (const QStringView line : QStringView(normalised).split(u'\n')) {
        spoken << (HoldsControlCharacter(line) ? AsBytes(line) : line.toString());
    }
    return spoken.join(QLatin1Char('\n'));
}

}  // namespace tavrin
