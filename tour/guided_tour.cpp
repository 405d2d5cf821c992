/*
 * Plays a user's session with the real console and records it as pictures, an index page and a
 * printed summary. Run plays two scripts through RunProgram, which starts a console, clicks one
 * button per step and checks whether the program ended when it should. Modal windows opened
 * meanwhile reach OnModal, which notes their texts, takes a picture and closes them. All of this
 * gathers in steps_, where the last record is the current step, so Begin must come before anything
 * that can open a window. A box that signals trouble is passed back to the script through
 * failureReport_ and problem_.
 */
#include "tour/guided_tour.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <optional>

#include "console/console_app.h"
#include "console/main_window.h"
#include "console/ui_port.h"
#include "console_base/announcement.h"
#include "console_runtime/settings_file.h"
#include "tour/modal_watcher.h"
#include "tour/window_shot.h"

namespace tavrin::tour {

namespace {

QString BoxKind(const QMessageBox& box) {
    switch (box.icon()) {
        case QMessageBox::Critical:
            return QStringLiteral("critical box");
        case QMessageBox::Information:
            return QStringLiteral("information box");
        default:
            return QStringLiteral("box");
    }
}

// Makes a file name part from a caption: each run of other characters becomes one hyphen, with
// none at either end, so "Text Enc" gives "text-enc". A caption without letters or digits gives an
// empty string, which OnModal replaces with "box".
QString Slug(const QString& caption) {
    QString slug;
    for (const QChar c : CaptionAsRead(caption).toLower()) {
        if (c.isLetterOrNumber())
            slug += c;
        else if (!slug.isEmpty() && !slug.endsWith(u'-'))
            slug += u'-';
    }
    if (slug.endsWith(u'-')) slug.chop(1);
    return slug;
}

}  // namespace

GuidedTour::GuidedTour(QString outputDir)
    : outputDir_(std::move(outputDir)),
      driveC_(QString::fromStdString(console_runtime::DefaultDriveCDirectory())) {
    QDir dir(outputDir_);
    dir.mkpath(QStringLiteral("."));
    // Pictures of an earlier tour would mix with this one's.
    for (const QString& old : dir.entryList({QStringLiteral("[0-9][0-9]-*.png")}, QDir::Files)) {
        dir.remove(old);
    }
}

// Returns the status of the last run played. The index and the summary are written whatever that
// status is, so a broken tour still shows the steps it reached.
int GuidedTour::Run() {
    // First run: keying, the in-memory round trips, the file commands (each
    // encrypt before its decrypt), the expanded ones, the scramble commands, Quit.
    const QList<Step> firstRun{
        {"Command1", "Keys the engine's text side with the TextKey setting.", false},
        {"Command2", "Keys the engine's binary side with the BinaryKey setting.", false},
        {"Command5",
         "Encrypts the sample sentence in memory (Label1) and decrypts it again (Label2).", false},
        {"Command6",
         "Encrypts \"This is a test.\" as binary (Label1) and decrypts it again (Label2).", false},
        {"Command8", "Encrypts c:\\test.txt into the ASCII-armored age file c:\\test.enc.", false},
        {"Command10", "Decrypts c:\\test.enc into c:\\test.dec.", false},
        {"Command9", "Encrypts c:\\test.txt into the binary age file c:\\test.bin.", false},
        {"Command11", "Decrypts c:\\test.bin into c:\\test.bdc.", false},
        {"Command13", "Encrypts c:\\test.txt into c:\\test.txp and shows the engine's reply.",
         false},
        {"Command14", "Decrypts c:\\test.txp into c:\\test.tdc and shows the engine's reply.",
         false},
        {"Command15", "Encrypts c:\\test.txt into c:\\test.exp and shows the engine's reply.",
         false},
        {"Command16", "Decrypts c:\\test.exp into c:\\test.bdc and shows the engine's reply.",
         false},
        {"Command18", "Scrambles c:\\test.txt into c:\\test.scr and that into c:\\test.usr.",
         false},
        {"Command17", "Writes c:\\test.dat, scrambles it and opens the results window.", false},
        {"Command12", "Ends the program at once (the program is started again next).", true},
    };
    // Shutdown needs a run of its own, because Quit has already ended the first program.
    const QList<Step> secondRun{
        {"Command7", "Shuts the engine down, wiping its keys, and ends the program.", true},
    };

    // A stuck modal loop must not hold a test run for ever.
    QTimer watchdog;
    // Started once, so the ten minutes cover both runs together. Nested modal loops deliver timer
    // events too, which is why it can fire while a box is stuck.
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        std::fprintf(stderr, "tour: no progress for 10 minutes, giving up\n");
        std::fflush(stderr);
        // Leaves without unwinding the stuck loop or running destructors; the message is flushed
        // first because this call need not flush it.
        std::_Exit(kTourBroken);
    });
    watchdog.start(10 * 60 * 1000);

    int status = RunProgram(firstRun, QStringLiteral("Start-up"));
    // Skipped after a failed first run, so that run's status and message are the ones reported.
    if (status == kTourOk) status = RunProgram(secondRun, QStringLiteral("Start-up again"));

    const QList<DriveFile> files = DriveCFiles();
    WriteIndex();
    std::fputs(SummaryText(steps_, files, outputDir_).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    // A failure reported by the console takes precedence over a problem found by the tour; only
    // one of them is printed here.
    if (!failureReport_.isEmpty()) {
        std::fprintf(stderr, "tour: the console reported a failure: %s\n",
                     failureReport_.toLocal8Bit().constData());
    } else if (!problem_.isEmpty()) {
        std::fprintf(stderr, "tour: %s\n", problem_.toLocal8Bit().constData());
    }
    return status;
}

// One run of the program: start-up, then the script, inside the event loop.
int GuidedTour::RunProgram(const QList<Step>& script, const QString& startCaption) {
    int status = kTourOk;
    // Deferred until exec() below is running, because a request to exit made before the loop
    // starts would have no effect. The captured locals stay alive meanwhile, since this function
    // waits in exec().
    QTimer::singleShot(0, [&] {
        ConsoleApp console;
        // Must exist before Start(), which opens a message box that would otherwise wait for a
        // user.
        ModalWatcher watcher([this](QWidget& modal) { OnModal(modal); });
        Begin(
            startCaption, QString(),
            QStringLiteral("The program writes c:\\test.txt (68 bytes) and says so; then the main "
                           "window appears."));
        // Tells whether the program has ended and judges the ending. A nonzero status is a failure
        // report wherever it comes; status 0 is right only in a step marked as ending. Status 0
        // during "Text Enc", for example, gives kTourBroken, but during "Quit" it completes the
        // run.
        const auto finished = [&](bool endsHere) {
            if (!console.ended()) return false;
            if (console.exitStatus() != 0) {
                status = kTourFailureReport;
                // Keeps the text OnModal may have taken from the box, and makes sure Run has
                // something to print if there was none.
                if (failureReport_.isEmpty())
                    failureReport_ = QStringLiteral("(no report text seen)");
            } else if (!endsHere) {
                status = kTourBroken;
                problem_ =
                    QStringLiteral("the program ended during \"%1\"").arg(steps_.last().caption);
            } else {
                steps_.last().outcome = QStringLiteral("The program ended with status 0.");
                return true;
            }
            steps_.last().outcome =
                QStringLiteral("The program ended with status %1.").arg(console.exitStatus());
            return true;
        };

        if (!console.Start()) {
            finished(false);
            return;  // the loop ends through the console's EndProgram
        }
        steps_.last().image = Shoot(Slug(startCaption));
        for (const Step& step : script) {
            MainWindow* window = console.window();
            QPushButton* button = window->findChild<QPushButton*>(QString::fromLatin1(step.button));
            if (!button) {
                status = kTourBroken;
                problem_ = QStringLiteral("no button %1").arg(QLatin1String(step.button));
                // The console has not ended here, so the tour must stop the event loop itself or
                // exec() would not return.
                QCoreApplication::exit(status);
                return;
            }
            // Refers to the element inside steps_, so it is valid only until the next Begin
            // appends. OnModal adds to this same record during the click.
            StepRecord& record =
                Begin(CaptionAsRead(button->text()), QString::fromLatin1(step.button),
                      QString::fromUtf8(step.purpose));
            // The command runs inside this call, and OnModal handles its modal windows before it
            // returns, so the checks below see the finished result.
            QTest::mouseClick(button, Qt::LeftButton);
            if (finished(step.ends)) return;
            // Catches a refusal: OnModal noted it, but the program is still running and later
            // steps would build on a command that did nothing.
            if (!problem_.isEmpty()) {
                status = kTourBroken;
                QCoreApplication::exit(status);
                return;
            }
            if (step.ends) {
                status = kTourBroken;
                problem_ = QStringLiteral("the program did not end on \"%1\"").arg(record.caption);
                QCoreApplication::exit(status);
                return;
            }
            record.label1 = window->label1()->text();
            record.label2 = window->label2()->text();
            record.image = Shoot(Slug(record.caption));
        }
        // The last step ends the program, which makes the loop return.
    });
    // The loop's own return value is ignored; status, set by the lambda, carries the result.
    QApplication::exec();
    return status;
}

// Called by the watcher while the modal window is open. It must end with Dismiss, or the click
// that opened the window would never return.
void GuidedTour::OnModal(QWidget& modal) {
    StepRecord& step = steps_.last();
    ModalSeen seen;
    seen.title = modal.windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
        seen.kind = BoxKind(*box);
        seen.texts << box->text();
        if (box->icon() == QMessageBox::Critical) {
            // A failure report carries the program's title; a refusal ("Not Yet")
            // means the tour's order is wrong. Either way the run has gone wrong;
            // it is told now, in case nothing follows.
            if (seen.title == kProgramTitle)
                failureReport_ = box->text();
            else
                problem_ = QStringLiteral("refused: %1").arg(box->text());
            std::fprintf(stderr, "tour: critical box during \"%s\": %s\n",
                         step.caption.toLocal8Bit().constData(),
                         box->text().toLocal8Bit().constData());
        }
    } else {
        seen.kind = QStringLiteral("window");
        // Takes the texts in this fixed order, whatever order the window's children have; a
        // missing label is skipped.
        for (const char* name : {"Label1", "Label2"}) {
            if (auto* label = modal.findChild<QLabel*>(QString::fromLatin1(name)))
                seen.texts << label->text();
        }
    }
    // The picture must be taken before Dismiss, while the window is still visible. In step
    // "Scramble File", a window titled "Scrambled Results" gets the slug
    // "scramble-file-scrambled-results".
    seen.image = Shoot(QStringLiteral("%1-%2").arg(
        Slug(step.caption), Slug(seen.title).isEmpty() ? QStringLiteral("box") : Slug(seen.title)));
    step.modals.append(seen);
    Dismiss(modal);
}

// Pictures all visible windows together and returns the file name without its folder. The counter
// runs on across steps and both runs, so names sort in the order taken: with shots_ at 3,
// "text-enc" gives "04-text-enc.png". If saving fails, only a message is printed and the name is
// still returned.
QString GuidedTour::Shoot(const QString& slug) {
    const QString name =
        QStringLiteral("%1-%2.png").arg(++shots_, 2, 10, QLatin1Char('0')).arg(slug);
    const QImage image = ShootWindows(VisibleWindows());
    if (!image.save(QDir(outputDir_).filePath(name))) {
        std::fprintf(stderr, "tour: cannot write %s\n", name.toLocal8Bit().constData());
    }
    return name;
}

StepRecord& GuidedTour::Begin(const QString& caption, const QString& button,
                              const QString& purpose) {
    StepRecord record;
    // Numbers start at 1 and continue into the second run: start-up and 15 steps make 16 records,
    // so "Start-up again" is 17.
    record.number = static_cast<int>(steps_.size()) + 1;
    record.caption = caption;
    record.button = button;
    record.purpose = purpose;
    steps_.append(record);
    return steps_.last();
}

QList<DriveFile> GuidedTour::DriveCFiles() const {
    QList<DriveFile> files;
    for (const QFileInfo& info : QDir(driveC_).entryInfoList(QDir::Files, QDir::Name)) {
        files.append({info.fileName(), info.size()});
    }
    return files;
}

// Overwrites the page of an earlier tour. Failure to open the file is printed but does not change
// the tour's status.
void GuidedTour::WriteIndex() const {
    QFile file(QDir(outputDir_).filePath(QStringLiteral("index.html")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "tour: cannot write index.html\n");
        return;
    }
    file.write(IndexHtml(steps_, DriveCFiles()).toUtf8());
}

}  // namespace tavrin::tour
