// Runs every click handler and start-up step, and handles what none of them
// traps: a failure is reported in a critical box showing its error number and
// description, then the program ends with a non-zero status. Once the program
// has begun to end, later handlers are ignored.
#pragma once

#include <QString>
#include <functional>

namespace tavrin {

class UiPort;

// Exit status after a failure report.
inline constexpr int kFailureExitStatus = 1;

// The prompt of a failure report.
QString FailureReportText(int number, const QString& description);

class CommandDispatcher {
  public:
    explicit CommandDispatcher(UiPort& ui) : ui_(ui) {}

    // Runs `handler` unless the program is ending. A failure that leaves it is
    // reported and ends the program. Returns true when the handler completed.
    bool Run(const std::function<void()>& handler);

    // Ends the program with `exitStatus` (once; later calls do nothing).
    void EndProgram(int exitStatus);

    bool ending() const { return ending_; }
    // The status given to EndProgram (0 until the program ends).
    int exitStatus() const { return exitStatus_; }

  private:
    void Report(int number, const QString& description);

    UiPort& ui_;
    bool ending_ = false;
    int exitStatus_ = 0;
};

}  // namespace tavrin
