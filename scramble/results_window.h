// Scram, the results window of the "Scramble File" demonstration: the
// scrambled sample file above the same file restored.
#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "console_base/control_table.h"
#include "console_base/result_label.h"

class QLabel;
class QPushButton;

namespace tavrin {

struct ConsoleContext;

// Title of the results window.
inline const QString kScramTitle = QStringLiteral("Scrambled Results");

class Scram : public QDialog {
    Q_OBJECT
  public:
    // Builds the window with its start captions; it is neither loaded nor shown.
    Scram();

    // The load step: both views, the restoring ScrambleFile call on a second
    // engine instance, and deleting c:\test.dat. Throws console_runtime::Failure and
    // stops at the failing step.
    void Load(ConsoleContext& context);

    QPushButton* command1() const { return command1_; }
    QLabel* label1() const { return label1_; }
    QLabel* label2() const { return label2_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // "&Exit" (its row names nothing more to run).
    void unload(const ControlRow<Scram>& exitRow);

    static const ControlRow<Scram> kControls[];

    QPushButton* command1_ = nullptr;
    ResultLabel* label1_ = nullptr;
    ResultLabel* label2_ = nullptr;
};

// Loads a new Scram (running its load step while it is hidden), shows it
// modally with no owner and returns once it has been unloaded. A failure in
// the load step propagates and the window is never shown.
void ShowScramModal(ConsoleContext& context);

// Called (from the window's own event loop) each time a Scram has been shown,
// so a caller can look at the modal window and close it. Empty: nothing runs.
using ScramShownObserver = std::function<void(Scram&)>;
void SetScramShownObserver(ScramShownObserver observer);

}  // namespace tavrin
