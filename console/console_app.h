// The whole console, assembled: settings, engine configuration, drive C:, the
// file steps, the message-box seam, the main window and start-up. main() and
// the guided tour build the program through this one class.
#pragma once

#include <memory>
#include <string>

#include <tavrin/encryption_engine.h>
#include "console_base/console_context.h"
#include "console_runtime/settings_file.h"

class QApplication;

namespace tavrin {

class CommandDispatcher;
class MainWindow;
class QtUiPort;
class UiPort;
namespace console_runtime {
class SampleFolder;
class DriveLock;
class FileSteps;
}  // namespace console_runtime

struct ConsoleOptions {
    std::string settingsFile;     // empty: the default settings file
    UiPort* ui = nullptr;         // nullptr: real message boxes (owned by the console)
    EngineFactory engineFactory;  // empty: the real engine component
};

// Drive C: and the scrypt work factor of new files, with a KDF memory budget
// that always holds one derivation at that work factor: every value the
// settings file accepts (up to 2^22, 4 GiB) can be used. The console runs one
// command at a time, so one derivation at the chosen factor is all it needs.
EngineSettings EngineSettingsFor(const console_runtime::ProgramSettings& settings);

// Name, version and icon of the application (no display name: Qt would
// append it to every window title).
void ConfigureApplication(QApplication& app);

class ConsoleApp {
  public:
    explicit ConsoleApp(ConsoleOptions options = {});
    ~ConsoleApp();
    ConsoleApp(const ConsoleApp&) = delete;
    ConsoleApp& operator=(const ConsoleApp&) = delete;

    // Loads the settings, hands the keys to the program state, configures the
    // engine, opens drive C: and runs start-up. Returns false when the program
    // ended on the way (a failure report was shown).
    bool Start();
    // Start(), then the event loop until the program ends; its exit status.
    int Run();

    // Null until Start() has created it.
    MainWindow* window() const { return window_.get(); }
    ConsoleContext* context() const { return context_.get(); }
    UiPort& ui() const { return *ui_; }
    CommandDispatcher& dispatcher() const { return *dispatcher_; }
    bool ended() const;
    // The status the program ended with (0 until it ends).
    int exitStatus() const;

  private:
    void LoadSettingsAndEngine();

    ConsoleOptions options_;
    std::unique_ptr<QtUiPort> ownUi_;
    UiPort* ui_;
    std::unique_ptr<CommandDispatcher> dispatcher_;
    std::unique_ptr<console_runtime::DriveLock> driveLock_;  // held until everything else has gone
    std::unique_ptr<console_runtime::SampleFolder> drive_;
    std::unique_ptr<console_runtime::FileSteps> files_;
    std::unique_ptr<ConsoleContext> context_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace tavrin
