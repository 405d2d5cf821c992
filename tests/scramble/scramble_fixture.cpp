/*
 * Gives the scramble tests a temporary folder to serve as the drive, a reversible XOR in place of
 * real scrambling, and a hook on the shown window. A test checks valid() first, may install the
 * XOR action, then passes context(), built from the fixture's ui, recorder and file steps, to the
 * code under test. ScramWatcher stays installed as the window observer for as long as it lives.
 */
#include "scramble_fixture.h"

#include <QDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tavrin::testing {

unsigned char ScramblePattern(std::size_t index) {
    // The cast keeps the low eight bits, so the pattern repeats after 256 indexes. Index 0 gives
    // 0xA5 ^ 0x0B = 0xAE, index 1 gives 0xA5 ^ 0x30 = 0x95.
    return static_cast<unsigned char>(0xA5 ^ (index * 37 + 11));
}

std::string XorWithPattern(const std::string& bytes) {
    std::string out = bytes;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) ^ ScramblePattern(i));
    }
    return out;
}

ScrambleFixture::ScrambleFixture() {
    // Without a directory drive_ and files_ stay null and context() would dereference null, so a
    // test must check valid() before calling it.
    if (!dir_.isValid()) return;
    drive_ = std::make_unique<console_runtime::SampleFolder>(dir_.path().toStdString());
    files_ = std::make_unique<console_runtime::FileSteps>(*drive_);
}

ScrambleFixture::~ScrambleFixture() = default;

std::string ScrambleFixture::hostPath(const std::string& name) const {
    return QDir(dir_.path()).filePath(QString::fromStdString(name)).toStdString();
}

bool ScrambleFixture::exists(const std::string& name) const {
    return std::filesystem::exists(hostPath(name));
}

std::string ScrambleFixture::readBytes(const std::string& name) const {
    std::ifstream in(hostPath(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ScrambleFixture::writeBytes(const std::string& name, const std::string& bytes) const {
    std::ofstream out(hostPath(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ScrambleFixture::scrambleByXor(std::function<std::int32_t(int call)> status) {
    recorder.behaviour["ScrambleFile"].action = [this, status](EngineArg&) {
        const int call = ++scrambleCalls_;
        const std::int32_t result = status ? status(call) : 0;
        // The recording engine returns the behaviour's status after this action.
        recorder.behaviour["ScrambleFile"].status = result;
        if (result >= 0 && exists("test.dat")) {
            writeBytes("test.dat", XorWithPattern(readBytes("test.dat")));
        }
    };
}

ConsoleContext ScrambleFixture::context() {
    return ConsoleContext{ui, recorder.factory(), *files_};
}

ScramWatcher::ScramWatcher(std::function<void(Scram&)> act) {
    // The lambda holds this, so the observer must be cleared before the watcher is gone; the
    // destructor does that.
    SetScramShownObserver([this, act](Scram& window) {
        ++shown;
        // Keyboard input (focus, Alt+E, Esc) needs the modal window to be the active one.
        if (!QTest::qWaitForWindowActive(&window)) activeWhenShown = false;
        if (act) act(window);
        if (window.isVisible()) {
            closedByAct = false;
            window.reject();
        }
    });
}

ScramWatcher::~ScramWatcher() {
    SetScramShownObserver({});
}

}  // namespace tavrin::testing
