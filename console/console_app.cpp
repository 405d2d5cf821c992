#include "console/console_app.h"

#include <QApplication>

#include <algorithm>

#include <tavrin/encryption_engine.h>
#include "console/command_dispatcher.h"
#include "console/main_window.h"
#include "console/qt_ui_port.h"
#include "console/startup.h"
#include "console_base/engine_call.h"
#include "console_base/window_look.h"
#include "console_runtime/file_steps.h"
#include "console_runtime/sample_folder.h"
#include "console_runtime/settings_file.h"
#include "shared/program_state.h"

namespace tavrin {

EngineSettings EngineSettingsFor(const console_runtime::ProgramSettings& settings) {
    EngineSettings engine;
    engine.driveCDirectory = settings.driveCDirectory;
    engine.scryptWorkFactor = settings.scryptWorkFactor;
    engine.kdfMemoryBudget =
        std::max(kDefaultKdfMemoryBudget, ScryptTableBytes(settings.scryptWorkFactor));
    return engine;
}

void ConfigureApplication(QApplication& app) {
    // The application name is also the class in the window's WM_CLASS, which
    // the desktop file's StartupWMClass names; the desktop file name is the
    // Wayland app id. Both tie the window to its launcher.
    app.setApplicationName(kProgramTitle);
    app.setDesktopFileName(QStringLiteral(TAVRIN_DESKTOP_FILE_NAME));
    app.setApplicationVersion(QStringLiteral(TAVRIN_VERSION));
    app.setWindowIcon(ApplicationIcon());
}

ConsoleApp::ConsoleApp(ConsoleOptions options) : options_(std::move(options)) {
    if (!options_.ui) ownUi_ = std::make_unique<QtUiPort>();
    ui_ = options_.ui ? options_.ui : ownUi_.get();
    dispatcher_ = std::make_unique<CommandDispatcher>(*ui_);
    if (options_.settingsFile.empty())
        options_.settingsFile = console_runtime::DefaultSettingsFile();
    if (!options_.engineFactory) options_.engineFactory = [] { return CreateEncryptionEngine(); };
}

// The window goes first: it refers to the context, which refers to the files.
ConsoleApp::~ConsoleApp() {
    window_.reset();
    context_.reset();
    files_.reset();
    drive_.reset();
    driveLock_.reset();
}

bool ConsoleApp::ended() const {
    return dispatcher_->ending();
}
int ConsoleApp::exitStatus() const {
    return dispatcher_->exitStatus();
}

void ConsoleApp::LoadSettingsAndEngine() {
    console_runtime::ProgramSettings settings =
        console_runtime::LoadOrCreateSettings(options_.settingsFile);
    // Before anything changes: a second console on the same drive C: stops here.
    driveLock_ = std::make_unique<console_runtime::DriveLock>(settings.driveCDirectory);
    // Straight into guarded memory; `settings` wipes its copies when it goes.
    ZIVOVIDOV1::TextKey.assignAscii(settings.textKey);
    ZIVOVIDOV1::BinaryKey.assignAscii(settings.binaryKey);
    ZIVOVIDOV1::ScrambleFirst = settings.scrambleFirst;
    ZIVOVIDOV1::ScrambleSecond = settings.scrambleSecond;

    // The console creates the folder; the engine only opens it.
    drive_ = std::make_unique<console_runtime::SampleFolder>(settings.driveCDirectory);
    // Under the drive lock, before anything is written: what a killed console
    // (or its engine) left on the way to a file's name goes.
    if (const int r = drive_->removeStaleTemporaries(); r < 0)
        throw console_runtime::FailureFromErrno(
            r, "Removing stale temporary files from the drive C: folder", u"");
    if (const std::int32_t status = ConfigureEncryptionEngine(EngineSettingsFor(settings));
        status < 0)
        throw FailureFromEngineStatus(status, "ConfigureEncryptionEngine");

    files_ = std::make_unique<console_runtime::FileSteps>(*drive_);
    context_ =
        std::make_unique<ConsoleContext>(ConsoleContext{*ui_, options_.engineFactory, *files_});
}

bool ConsoleApp::Start() {
    if (window_) return !ended();  // started already
    // Failures before the window exists are reported the same way as later ones.
    if (!dispatcher_->Run([this] { LoadSettingsAndEngine(); })) return false;
    window_ = std::make_unique<MainWindow>(*context_, *dispatcher_);
    return RunStartUp(*window_, *context_);
}

int ConsoleApp::Run() {
    if (!Start()) return exitStatus();
    const int loopStatus = QApplication::exec();
    return dispatcher_->ending() ? exitStatus() : loopStatus;
}

}  // namespace tavrin
