// The guided tour: builds the real console (the same window, handlers, engine
// and message boxes as the program) and presses every button in the order a
// user would, answering each box, with a screenshot after every step.
#pragma once

#include <QList>
#include <QString>

#include "tour/tour_record.h"

class QWidget;

namespace tavrin::tour {

// Exit statuses of the tour.
inline constexpr int kTourOk = 0;
inline constexpr int kTourFailureReport = 1;  // the console reported a failure
inline constexpr int kTourBroken = 2;         // the console did not behave as a run should

class GuidedTour {
  public:
    // Screenshots and index.html go into `outputDir` (created when missing).
    // Drive C: is the directory that the console's settings name.
    explicit GuidedTour(QString outputDir);

    // Both runs of the program, in the application's event loop: the first
    // presses every button but "Shutdown" and ends with "&Quit"; the second
    // starts the program again and presses "Shutdown". Returns the tour's exit
    // status; prints the summary on standard output.
    int Run();

    const QList<StepRecord>& steps() const { return steps_; }

  private:
    struct Step {
        const char* button;
        const char* purpose;
        bool ends;  // the program ends on this button
    };
    int RunProgram(const QList<Step>& script, const QString& startCaption);
    void OnModal(QWidget& modal);
    QString Shoot(const QString& slug);
    StepRecord& Begin(const QString& caption, const QString& button, const QString& purpose);
    QList<DriveFile> DriveCFiles() const;
    void WriteIndex() const;

    QString outputDir_;
    QString driveC_;
    QList<StepRecord> steps_;
    QString failureReport_;
    QString problem_;
    int shots_ = 0;
};

}  // namespace tavrin::tour
