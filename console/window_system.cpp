/*
 * Starts the Qt application while holding back what Qt logs, and turns a fatal message during that
 * start into one line on stderr and exit status 1. StartWindowSystem installs HoldOrEnd around the
 * QApplication constructor. The handler fills a function-local static list, which is replayed
 * through Qt's own output and emptied once the constructor has returned.
 */
#include "console/window_system.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/ui_port.h"

namespace tavrin {
namespace {

// What Qt said while the platform plugin started: held back, because on a
// failed start only the console's own line is printed.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::vector<HeldMessage>& HeldMessages() {
    static std::vector<HeldMessage> held;
    return held;
}

std::string Described(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::string(name) + " unset";
    return std::string(name) + "=\"" + value + "\"";
}

[[noreturn]] void EndWithoutDisplay() {
    std::fprintf(stderr, "%s: cannot start without a display: no window system answered (%s, %s)\n",
                 kProgramTitle.toStdString().c_str(), Described("DISPLAY").c_str(),
                 Described("WAYLAND_DISPLAY").c_str());
    // Ends the process without running static destructors or exit handlers, since the QApplication
    // constructor may still be on the stack.
    std::_Exit(1);
}

void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) EndWithoutDisplay();
    HeldMessages().push_back({type, context.category ? context.category : "", text});
}

}  // namespace

std::unique_ptr<QApplication> StartWindowSystem(int& argc, char** argv) {
    const QtMessageHandler previous = qInstallMessageHandler(HoldOrEnd);
    auto app = std::make_unique<QApplication>(argc, argv);
    // Restored before the replay, so HoldOrEnd cannot append to the list while the loop walks it.
    qInstallMessageHandler(previous);
    for (const HeldMessage& message : HeldMessages()) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        qt_message_output(message.type, context, message.text);
    }
    HeldMessages().clear();
    return app;
}

}  // namespace tavrin
