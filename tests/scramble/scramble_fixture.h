// Shared pieces of the scramble tests: a fresh drive C: in a temp directory
// with the real file steps, a recording engine whose ScrambleFile XORs the
// file with a fixed pattern (so a second call restores it), and a helper that
// acts on the results window while it is shown.
#pragma once

#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "console_base/console_context.h"
#include "console_runtime/file_steps.h"
#include "console_runtime/sample_folder.h"
#include "scramble/results_window.h"
#include "support/recording_engine.h"
#include "support/recording_ui_port.h"

namespace tavrin::testing {

// The bytes of c:\test.dat as "Scramble File" writes them.
inline const std::string kSampleBytes =
    "This is a test for the scrambled file call.\r\nWatch how the characters have changed.\r\n";

// Fixed XOR pattern: byte i is XORed with this, so applying it twice restores the bytes.
unsigned char ScramblePattern(std::size_t index);
std::string XorWithPattern(const std::string& bytes);

class ScrambleFixture {
  public:
    ScrambleFixture();
    ~ScrambleFixture();

    bool valid() const { return dir_.isValid(); }
    std::string hostPath(const std::string& name) const;
    bool exists(const std::string& name) const;
    std::string readBytes(const std::string& name) const;
    void writeBytes(const std::string& name, const std::string& bytes) const;

    // Makes ScrambleFile XOR c:\test.dat in place. `status` (if set) gives each
    // call's status by its number (1-based, ScrambleFile calls only) and may act
    // first; a call with a negative status leaves the file alone.
    void scrambleByXor(std::function<std::int32_t(int call)> status = {});

    EngineRecorder recorder;
    RecordingUiPort ui;
    ConsoleContext context();

  private:
    QTemporaryDir dir_;
    std::unique_ptr<console_runtime::SampleFolder> drive_;
    std::unique_ptr<console_runtime::FileSteps> files_;
    int scrambleCalls_ = 0;
};

// Runs `act` on each Scram while it is shown; afterwards closes the window
// if `act` left it open, so a faulty test cannot hang. Removed on destruction.
class ScramWatcher {
  public:
    explicit ScramWatcher(std::function<void(Scram&)> act);
    ~ScramWatcher();
    int shown = 0;
    bool closedByAct = true;      // false once any showing had to be closed here
    bool activeWhenShown = true;  // false once a shown window did not become active
};

}  // namespace tavrin::testing
