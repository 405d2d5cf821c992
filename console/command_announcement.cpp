#include "console/command_announcement.h"

#include <QStringList>

#include "console/spoken_text.h"

namespace tavrin {

namespace {

QString Capitalised(const QString& text) {
    return text.isEmpty() ? text : text.front().toUpper() + text.mid(1);
}

// A caption as read: "&Quit" is "Quit", "&&" an ampersand.
QString CaptionAsRead(const QString& caption) {
    QString read;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
        read += caption[i];
    }
    return read;
}

// Ends a sentence unless the text already ends with a stop of its own.
QString Sentence(const QString& text) {
    if (text.endsWith(u'.') || text.endsWith(u'!') || text.endsWith(u'?')) return text;
    return text + u'.';
}

}  // namespace

QString CommandEndAnnouncement(const QString& caption, const std::vector<LabelChange>& labels) {
    QStringList sentences{Sentence(CaptionAsRead(caption) + QStringLiteral(" finished"))};
    for (const LabelChange& label : labels) {
        if (label.before == label.after) continue;
        const QString name = Capitalised(label.description);
        sentences << (label.after.isEmpty()
                          ? Sentence(name + QStringLiteral(" cleared"))
                          : Sentence(name + QStringLiteral(": ") + SpokenText(label.after)));
    }
    return sentences.join(u' ');
}

}  // namespace tavrin
