// A main window over a recording engine and a recording box seam, with a real
// drive C: in a fresh temporary directory.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "console/command_dispatcher.h"
#include "console/main_window.h"
#include "console_base/console_context.h"
#include "console_runtime/file_steps.h"
#include "console_runtime/sample_folder.h"
#include "support/recording_engine.h"
#include "support/recording_ui_port.h"

namespace tavrin::testing {

// Keys the fixture puts into the program state.
inline const std::u16string kFixtureTextKey = u"04711235";
inline const std::u16string kFixtureBinaryKey = u"009876543";

class ConsoleFixture {
  public:
    // Program state reset, keys set, the window built hidden (start-up not run).
    ConsoleFixture();
    ~ConsoleFixture();

    // Presses the named button as a user would.
    void click(const QString& name);
    // Both labels and EngineArg hold what an earlier command left there, so a
    // test can see whether a command keeps or replaces it.
    void fillWithEarlierResults();
    // Host path of a drive C: file name ("test.txt").
    QString hostPath(const QString& name) const;
    QByteArray readFile(const QString& name) const;

    QTemporaryDir driveDir;
    std::unique_ptr<console_runtime::SampleFolder> drive;
    std::unique_ptr<console_runtime::FileSteps> files;
    RecordingUiPort ui;
    EngineRecorder engine;
    std::unique_ptr<ConsoleContext> context;
    std::unique_ptr<CommandDispatcher> dispatcher;
    std::unique_ptr<MainWindow> window;
};

}  // namespace tavrin::testing
