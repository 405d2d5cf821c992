#include "console/startup.h"
#include "console_base/sample_files.h"

#include <QPushButton>
#include <optional>

#include "console/command_dispatcher.h"
#include "console/main_window.h"
#include "console/ui_port.h"
#include "console_base/console_context.h"
#include "console_runtime/file_steps.h"
#include "shared/program_state.h"

namespace tavrin {

bool RunStartUp(MainWindow& window, ConsoleContext& context) {
    const bool loaded = window.dispatcher().Run([&context] {
        ZIVOVIDOV1::TextReady = 0;
        ZIVOVIDOV1::BinaryReady = 0;
        context.files.OpenForOutput(1, kSampleTextPath);
        context.files.PrintLine(1, kSampleLine);
        // Closed before the box opens, so the file is complete by the time the user is told it
        // exists.
        context.files.CloseAll();
        context.ui.ShowMessageBox(
            QStringLiteral("C:\\test.txt has been created for use in this demo."), BoxStyle::OkOnly,
            std::nullopt);
    });
    if (!loaded || window.dispatcher().ending()) return false;
    window.show();
    window.activateWindow();
    window.button(QStringLiteral("Command1"))->setFocus(Qt::OtherFocusReason);
    return true;
}

}  // namespace tavrin
