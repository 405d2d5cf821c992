// tavrin_tour OUTPUT_DIR: the guided tour of the console. Runs the real
// program under settings and a drive C: of its own (fresh temporary folders,
// so the user's are never touched), presses every button, saves a screenshot
// after each step and OUTPUT_DIR/index.html, and prints a summary.
// Exit status: 0 when every step ran, 1 after a failure report, 2 otherwise.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

#include "console/console_app.h"
#include "tour/guided_tour.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argc > 0 ? argv[0] : "tavrin_tour");
        return tavrin::tour::kTourBroken;
    }
    const QString outputDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();

    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "tour: cannot create a temporary folder\n");
        return tavrin::tour::kTourBroken;
    }
    // The console finds its settings and drive C: through these.
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral("data")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());  // QTemporaryDir is mode 0700
    }

    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    tavrin::ConfigureApplication(app);
    tavrin::tour::GuidedTour tour(outputDir);
    return tour.Run();
}
