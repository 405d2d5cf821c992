// The tour's two reports of what it saw: the printed summary quotes texts so
// that a quote inside one cannot end it early, and the index page gives each
// picture an alt text that is plain text (no markup), escaped once.
#include <QRegularExpression>
#include <QTest>

#include "tour/tour_record.h"

using namespace tavrin::tour;

namespace {

// A step whose every text holds markup characters and quotes.
QList<StepRecord> TrickySteps() {
    StepRecord step;
    step.number = 4;
    step.caption = QStringLiteral("Text Enc");
    step.button = QStringLiteral("Command3");
    step.label1 = QStringLiteral("say \"hi\" <b>&</b>");
    step.label2 = QStringLiteral("plain");
    step.image = QStringLiteral("04-text-enc.png");
    step.modals.append(ModalSeen{QStringLiteral("A & B"),
                                 QStringLiteral("box"),
                                 {QStringLiteral("x < \"y\"")},
                                 QStringLiteral("04-box.png")});
    return {step};
}

QStringList AltTexts(const QString& html) {
    QStringList alts;
    auto it = QRegularExpression(QStringLiteral("alt=\"([^\"]*)\"")).globalMatch(html);
    while (it.hasNext()) alts << it.next().captured(1);
    return alts;
}

}  // namespace

class TourRecord : public QObject {
    Q_OBJECT
  private slots:
    void summaryEscapesQuotesInsideQuotedTexts();
    void altTextsArePlainTextEscapedOnce();
};

void TourRecord::summaryEscapesQuotesInsideQuotedTexts() {
    const QString summary = SummaryText(TrickySteps(), {}, QStringLiteral("out"));
    QVERIFY2(summary.contains(QStringLiteral("Label1 \"say \\\"hi\\\" <b>&</b>\"\n")),
             qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("box [A & B] \"x < \\\"y\\\"\"")),
             qPrintable(summary));
}

void TourRecord::altTextsArePlainTextEscapedOnce() {
    const QString html = IndexHtml(TrickySteps(), {});
    const QStringList expected = {
        QStringLiteral("box \u201cA &amp; B\u201d: x &lt; &quot;y&quot;"),
        QStringLiteral("After Text Enc; Label1: say &quot;hi&quot; &lt;b&gt;&amp;&lt;/b&gt;; "
                       "Label2: plain"),
    };
    QCOMPARE(AltTexts(html), expected);
    // The caption under the picture keeps the console's texts as code.
    QVERIFY2(html.contains(QStringLiteral(
                 "<figcaption>box \u201cA &amp; B\u201d: <code>x &lt; &quot;y&quot;</code>")),
             qPrintable(html));
}

QTEST_MAIN(TourRecord)
#include "tour_record_test.moc"
