/*
 * Builds the main window after the things it depends on: program state, drive, file steps, context
 * and dispatcher. Tests then press buttons by name and look at the labels, the recorders and the
 * files on the host. The program state is global, so it is reset at both ends of the fixture's
 * life.
 */
#include "support/console_fixture.h"

#include <QFile>
#include <QPushButton>
#include <QTest>

#include "shared/program_state.h"

namespace tavrin::testing {

ConsoleFixture::ConsoleFixture() {
    ResetProgramState();
    ZIVOVIDOV1::TextKey = kFixtureTextKey;
    ZIVOVIDOV1::BinaryKey = kFixtureBinaryKey;
    drive = std::make_unique<console_runtime::SampleFolder>(driveDir.path().toStdString());
    files = std::make_unique<console_runtime::FileSteps>(*drive);
    context = std::make_unique<ConsoleContext>(ConsoleContext{ui, engine.factory(), *files});
    dispatcher = std::make_unique<CommandDispatcher>(ui);
    window = std::make_unique<MainWindow>(*context, *dispatcher);
}

ConsoleFixture::~ConsoleFixture() {
    // The window goes first, while its context and dispatcher still exist and before the state is
    // reset.
    window.reset();
    ResetProgramState();
}

void ConsoleFixture::click(const QString& name) {
    QPushButton* button = window->button(name);
    if (!button) QFAIL(qPrintable(QStringLiteral("no button ") + name));
    button->click();
}

void ConsoleFixture::fillWithEarlierResults() {
    window->SetLabel1Text(QStringLiteral("earlier one"));
    window->SetLabel2Text(QStringLiteral("earlier two"));
    ZIVOVIDOV1::EngineArg = u"left by an earlier command";
}

QString ConsoleFixture::hostPath(const QString& name) const {
    return driveDir.filePath(name);
}

QByteArray ConsoleFixture::readFile(const QString& name) const {
    QFile file(hostPath(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace tavrin::testing
