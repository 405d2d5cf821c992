// TavrinSDKTest: the test console for the Tavrin encryption engine.
#include <QApplication>

#include "console/console_app.h"
#include "console/window_system.h"
#include "console_runtime/guarded_text.h"

int main(int argc, char* argv[]) {
    tavrin::DisableCoreDumps();
    // The program reads no command line: Qt sees only the program name.
    int qtArgc = argc > 0 ? 1 : 0;
    const auto app = tavrin::StartWindowSystem(qtArgc, argv);
    tavrin::ConfigureApplication(*app);
    tavrin::ConsoleApp console;
    return console.Run();
}
