// The text of a results-window view for small byte fixtures, and the scramble
// argument's number texts.
#include <QtTest>
#include <string>

#include "console_runtime/failure.h"
#include "scramble/scramble_sample.h"
#include "scramble_fixture.h"

using namespace std::string_literals;
using tavrin::testing::ScrambleFixture;

// A slot with a _data partner is table-driven: the partner fills the rows, and Qt runs the slot
// once per row as a named case. viewOfMissingFileFails needs no table.
class ScrambleViews : public QObject {
    Q_OBJECT
  private slots:
    void viewOfBytes_data();
    void viewOfBytes();
    void viewOfMissingFileFails();
    void scrambleArgument_data();
    void scrambleArgument();
};

void ScrambleViews::viewOfBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // The length is passed along with the bytes so that a NUL inside a row is kept instead of
    // ending the text.
    auto row = [](const char* name, const std::string& bytes, const std::u16string& expected) {
        QTest::newRow(name) << QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))
                            << QString::fromStdU16String(expected);
    };
    row("empty file", "", u"Head\r\n");
    // Each CR and each LF turns into its own dot, also within a CR LF pair, so these six bytes
    // give six dots. The CR LF after the heading is not replaced.
    row("only line breaks", "\r\n\n\r\r\r", u"Head\r\n......");
    row("breaks between words", "AB\r\nC\nD\rE", u"Head\r\nAB..C.D.E");
    row("trailing CR LF", "end\r\n", u"Head\r\nend..");
    // The s suffix makes a string of known length; a plain literal would be cut at the NUL after
    // the first letter.
    row("NUL and other controls", "a\0b\t\x1f\x7f"s, u"Head\r\na\0b\t\x1f\x7f"s);
    // Windows-1252 0x80-0x9F, its five unassigned bytes kept as C1 controls.
    row("bytes 0x80 to 0x9F",
        "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f"
        "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f",
        u"Head\r\n"
        u"\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d"
        u"\u017d\u008f\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a"
        u"\u0153\u009d\u017e\u0178");
    row("Latin-1 upper half", "\xa0\xe9\xff", u"Head\r\n\u00a0\u00e9\u00ff");
    // 0x8D is 0x0D with the top bit set and stays as U+008D; 0x0B, 0x0C and 0x0E lie next to the
    // replaced values and stay too.
    row("0x0D and 0x0A only, not look-alikes", "\x0b\x0c\x0e\x8d\x0d\x0a",
        u"Head\r\n\x0b\x0c\x0e\u008d..");
}

void ScrambleViews::viewOfBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    ScrambleFixture f;
    QVERIFY(f.valid());
    const std::string original(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    f.writeBytes("test.dat", original);
    tavrin::ConsoleContext context = f.context();

    const std::u16string view = tavrin::ReadFileView(context.files, u"Head");

    QCOMPARE(QString::fromStdU16String(view), expected);
    // One byte gives one UTF-16 unit. The row "breaks between words" has 9 bytes, and the heading
    // with its line break adds 6, so its view is 15 units long.
    QCOMPARE(view.size(), static_cast<std::size_t>(expected.size()));
    QCOMPARE(context.files.OpenCount(), 0);       // closed at the end
    QCOMPARE(f.readBytes("test.dat"), original);  // reading never changes the file
}

void ScrambleViews::viewOfMissingFileFails() {
    ScrambleFixture f;
    QVERIFY(f.valid());
    tavrin::ConsoleContext context = f.context();
    try {
        tavrin::ReadFileView(context.files, u"Original Version");
        QFAIL("reading a missing file did not fail");
    } catch (const tavrin::console_runtime::Failure& failure) {
        QCOMPARE(failure.number(),
                 static_cast<int>(tavrin::console_runtime::ErrorNumber::FileNotFound));
        QVERIFY2(failure.description().find("c:\\test.dat") != std::string::npos,
                 failure.description().c_str());
    }
}

// A number of zero or above takes a space where a negative one has its minus sign, so 12 starts
// the text with " 12" and -5 with "-5".
void ScrambleViews::scrambleArgument_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("expected");
    QTest::newRow("both positive") << 12 << 34 << QStringLiteral(" 12: 34:c:\\test.dat");
    QTest::newRow("both negative") << -5 << -7 << QStringLiteral("-5:-7:c:\\test.dat");
    QTest::newRow("zero takes a space") << 0 << 0 << QStringLiteral(" 0: 0:c:\\test.dat");
    QTest::newRow("mixed signs") << -1 << 1000 << QStringLiteral("-1: 1000:c:\\test.dat");
    QTest::newRow("16-bit limits")
        << 32767 << -32768 << QStringLiteral(" 32767:-32768:c:\\test.dat");
}

void ScrambleViews::scrambleArgument() {
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QString, expected);
    // The columns are int, so each value is narrowed here; the rows stay within -32768 to 32767,
    // so the casts change nothing.
    const std::u16string argument = tavrin::ScrambleArgument(
        static_cast<std::int16_t>(first), static_cast<std::int16_t>(second), u"c:\\test.dat");
    QCOMPARE(QString::fromStdU16String(argument), expected);
}

QTEST_MAIN(ScrambleViews)
#include "scramble_views_test.moc"
