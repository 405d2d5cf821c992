/*
 * Turns the recorded steps and the list of drive files into two reports built as strings: a
 * plain-text summary and an HTML page. Texts the console showed go through one escaping routine
 * first, so a line break or control character in them cannot disturb either layout. The page then
 * escapes HTML on top of that, while the summary adds C-style quotes. Nothing here writes files or
 * keeps state between calls; the caller supplies finished records and stores the result.
 */
#include "tour/tour_record.h"

#include <QTextStream>

namespace tavrin::tour {

// The limit counts characters of the input, not of the output: a carriage return counts once but
// prints as two characters. A non-empty text with limit 0 yields just the dots.
QString Printable(const QString& text, int limit) {
    QString out;
    int shown = 0;
    for (const QChar c : text) {
        // Tested before a character is added, so a text of exactly `limit` characters stays whole
        // and only the next one brings the dots.
        if (shown == limit) {
            out += QStringLiteral("...");
            break;
        }
        const ushort u = c.unicode();
        if (u == '\r') {
            out += QStringLiteral("\\r");
        } else if (u == '\n') {
            out += QStringLiteral("\\n");
        } else if (u < 0x20 || (u >= 0x7F && u <= 0xFF)) {
            // Two digits suffice up to 0xFF: a tab becomes \x09 and U+00E9 becomes \xe9.
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        } else if (u > 0xFF) {
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
        ++shown;
    }
    return out;
}

namespace {

// A text in double quotes; quotes inside it are escaped, as in C.
QString Quoted(const QString& text, int limit = 72) {
    // Cutting comes before quote escaping, so the added backslashes don't use up the limit and no
    // cut can fall between a backslash and its quote.
    QString printable = Printable(text, limit);
    printable.replace(u'"', QStringLiteral("\\\""));
    return u'"' + printable + u'"';
}

// A window lists all its texts, each cut at 72 characters; any other kind shows only its first,
// cut at 240. With no texts, value(0) gives an empty string and the line ends in "".
QString ModalLine(const ModalSeen& modal) {
    if (modal.kind == QLatin1String("window")) {
        QStringList labels;
        for (const QString& t : modal.texts) labels << Quoted(t);
        // Both values go into a single arg() call, so a "%2" inside the title is not taken for a
        // placeholder.
        return QStringLiteral("window \"%1\": %2")
            .arg(modal.title, labels.join(QStringLiteral(", ")));
    }
    return QStringLiteral("%1 [%2] %3")
        .arg(modal.kind, modal.title, Quoted(modal.texts.value(0), 240));
}

}  // namespace

QString SummaryText(const QList<StepRecord>& steps, const QList<DriveFile>& files,
                    const QString& outputDir) {
    QString text;
    QTextStream out(&text);
    out << "Guided tour of TavrinSDKTest " TAVRIN_VERSION "\n";
    for (const StepRecord& step : steps) {
        // Number (2), gap (2) and padded caption (28) put the first part at column 32, which the
        // indents below match. A longer caption is not cut and pushes its part to the right.
        out << QStringLiteral("%1  %2").arg(step.number, 2).arg(step.caption, -28);
        QStringList parts;
        for (const ModalSeen& modal : step.modals) parts << ModalLine(modal);
        if (!step.outcome.isEmpty()) parts << step.outcome;
        if (parts.isEmpty()) parts << QStringLiteral("(no box)");
        out << parts.join(QStringLiteral("\n                                ")) << '\n';
        // One non-empty label is enough to print both, so an empty one shows as "".
        if (!step.label1.isEmpty() || !step.label2.isEmpty()) {
            out << "                                Label1 " << Quoted(step.label1) << '\n'
                << "                                Label2 " << Quoted(step.label2) << '\n';
        }
    }
    out << "Files on drive C: after the tour\n";
    for (const DriveFile& file : files) {
        out << QStringLiteral("  %1 %2 bytes\n").arg(file.name, -12).arg(file.size, 6);
    }
    out << "Screenshots and index: " << outputDir << "/index.html\n";
    return text;
}

namespace {

// Escaping HTML last keeps the cut from splitting an entity such as &amp;.
QString Html(const QString& text) {
    return Printable(text, 400).toHtmlEscaped();
}

// A picture's caption twice: as plain text for its alt text, and as markup
// (texts the console showed in <code>) under it.
struct Caption {
    // Kept unescaped, since Figure escapes it once for the alt attribute; `html` is written as is,
    // so whatever is added to it must already be valid markup.
    QString plain;
    QString html;

    void Add(const QString& plainPart, const QString& htmlPart) {
        plain += plainPart;
        html += htmlPart;
    }
    void AddText(const QString& separator, const QString& text) {
        Add(separator + Printable(text, 400),
            separator.toHtmlEscaped() + QStringLiteral("<code>%1</code>").arg(Html(text)));
    }
};

void Figure(QTextStream& out, const QString& image, const Caption& caption) {
    out << "<figure><img src=\"" << image.toHtmlEscaped() << "\" alt=\""
        << caption.plain.toHtmlEscaped() << "\"><figcaption>" << caption.html
        << "</figcaption></figure>\n";
}

}  // namespace

// Image names are used unchanged as relative links, so the page must be stored in the same folder
// as the screenshots.
QString IndexHtml(const QList<StepRecord>& steps, const QList<DriveFile>& files) {
    QString html;
    QTextStream out(&html);
    out << "<!DOCTYPE html>\n<html lang=\"en-US\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>TavrinSDKTest guided tour</title>\n<style>\n"
           "body{font-family:sans-serif;margin:2em;max-width:72em}\n"
           "figure{margin:0 0 1.5em 0}figcaption{margin-top:.3em;color:#333}\n"
           "img{max-width:100%;height:auto}\n"
           /* Tokens and sealed bytes have no spaces: they wrap anywhere
              rather than widen the page. */
           "code{background:#eee;padding:0 .2em;overflow-wrap:anywhere}\n"
           "section{border-top:1px solid #ccc;padding-top:.5em}\n"
           "</style>\n</head>\n<body>\n<h1>TavrinSDKTest guided tour</h1>\n"
           "<p>Every button of the console pressed once, in the order a user would press "
           "them, with what the console showed after each step.</p>\n";
    for (const StepRecord& step : steps) {
        out << "<section>\n<h2>" << step.number << ". " << step.caption.toHtmlEscaped()
            << (step.button.isEmpty()
                    ? QString()
                    : QStringLiteral(" <small>(%1)</small>").arg(step.button.toHtmlEscaped()))
            << "</h2>\n<p>" << step.purpose.toHtmlEscaped() << "</p>\n";
        for (const ModalSeen& modal : step.modals) {
            Caption caption;
            const QString title = QStringLiteral("%1 \u201c%2\u201d").arg(modal.kind, modal.title);
            caption.Add(title, title.toHtmlEscaped());
            for (const QString& t : modal.texts) caption.AddText(QStringLiteral(": "), t);
            // The caption is written only with its picture, so a modal without a screenshot leaves
            // no trace on the page.
            if (!modal.image.isEmpty()) Figure(out, modal.image, caption);
        }
        Caption after;
        const QString afterStep = QStringLiteral("After %1").arg(step.caption);
        after.Add(afterStep, afterStep.toHtmlEscaped());
        if (!step.label1.isEmpty()) after.AddText(QStringLiteral("; Label1: "), step.label1);
        if (!step.label2.isEmpty()) after.AddText(QStringLiteral("; Label2: "), step.label2);
        // The labels likewise appear only if the step has a screenshot; the outcome below does not
        // depend on one.
        if (!step.image.isEmpty()) Figure(out, step.image, after);
        if (!step.outcome.isEmpty()) out << "<p>" << step.outcome.toHtmlEscaped() << "</p>\n";
        out << "</section>\n";
    }
    out << "<section>\n<h2>Files on drive C: after the tour</h2>\n<table>\n";
    for (const DriveFile& file : files) {
        out << "<tr><td><code>c:\\" << file.name.toHtmlEscaped() << "</code></td><td>" << file.size
            << " bytes</td></tr>\n";
    }
    out << "</table>\n</section>\n</body>\n</html>\n";
    return html;
}

}  // namespace tavrin::tour
