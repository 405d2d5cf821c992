#include "console/command_dispatcher.h"

#include <exception>
#include <new>

#include "console/ui_port.h"
#include "console_runtime/failure.h"

namespace tavrin {

QString FailureReportText(int number, const QString& description) {
    return QStringLiteral("Error %1: %2").arg(number).arg(description);
}

bool CommandDispatcher::Run(const std::function<void()>& handler) {
    if (ending_) return false;
    // The handler's own objects (engine instances, texts) are released while
    // the exception leaves it, before the report is shown.
    try {
        handler();
        return true;
    } catch (const console_runtime::Failure& failure) {
        Report(failure.number(), QString::fromStdString(failure.description()));
    } catch (const std::bad_alloc&) {
        Report(static_cast<int>(console_runtime::ErrorNumber::OutOfMemory),
               QStringLiteral("Out of memory"));
    } catch (const std::exception& error) {
        Report(static_cast<int>(console_runtime::ErrorNumber::InternalError),
               QStringLiteral("Internal error: %1").arg(QString::fromLocal8Bit(error.what())));
    }
    return false;
}

void CommandDispatcher::Report(int number, const QString& description) {
    if (ending_) return;
    try {
        ui_.ShowMessageBox(FailureReportText(number, description), BoxStyle::Critical,
                           std::nullopt);
    } catch (...) {
        // The report itself failed; the program still ends with the failure status.
    }
    EndProgram(kFailureExitStatus);
}

void CommandDispatcher::EndProgram(int exitStatus) {
    if (ending_) return;
    ending_ = true;
    exitStatus_ = exitStatus;
    ui_.EndProgram(exitStatus);
}

}  // namespace tavrin
