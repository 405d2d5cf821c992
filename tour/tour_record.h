// What the tour saw, step by step, and the two ways it is told: the printed
// summary and the index page beside the screenshots.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tavrin::tour {

// A modal window that appeared during a step: a message box or the results window.
struct ModalSeen {
    QString title;
    QString kind;       // "box", "critical box", "information box", "window"
    QStringList texts;  // the box's prompt, or the window's two label texts
    QString image;      // screenshot file name
};

struct DriveFile {
    QString name;
    qint64 size = 0;
};

struct StepRecord {
    int number = 0;
    QString caption;  // the button's caption as drawn, or "Start-up"
    QString button;   // object name, empty for start-up
    QString purpose;  // what a user sees this step do
    QList<ModalSeen> modals;
    QString label1, label2;  // the main window's labels afterwards
    QString image;           // screenshot after the step, if the window is still up
    QString outcome;         // e.g. "the program ended with status 0"
};

// A text made printable for a terminal and a caption: control and non-ASCII
// characters as \xNN or \uNNNN, cut after `limit` characters.
QString Printable(const QString& text, int limit = 72);

// The summary printed at the end of the tour.
QString SummaryText(const QList<StepRecord>& steps, const QList<DriveFile>& files,
                    const QString& outputDir);

// index.html: every screenshot in order with its caption.
QString IndexHtml(const QList<StepRecord>& steps, const QList<DriveFile>& files);

}  // namespace tavrin::tour
