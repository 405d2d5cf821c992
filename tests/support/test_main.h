// main() for the console's QTest executables: fresh temporary config and data
// folders for the whole run, so no test can reach the user's own.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "console/console_app.h"

#define TAVRIN_CONSOLE_TEST_MAIN(TestClass)                                  \
    int main(int argc, char** argv) {                                        \
        QTemporaryDir home;                                                  \
        if (!home.isValid()) return 2;                                       \
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit()); \
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());     \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                  \
            qputenv("QT_QPA_PLATFORM", "offscreen");                         \
        QApplication app(argc, argv);                                        \
        tavrin::ConfigureApplication(app);                                   \
        TestClass test;                                                      \
        return QTest::qExec(&test, argc, argv);                              \
    }
