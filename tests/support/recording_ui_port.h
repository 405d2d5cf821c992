// A recording message-box seam for console tests: boxes are recorded in order
// and closed at once; an optional hook runs while each box is "open", so a test
// can look at the program's state at that moment, and another as the program ends.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "console/ui_port.h"

namespace tavrin::testing {

struct RecordedBox {
    QString prompt;
    BoxStyle style;
    std::optional<QString> title;
};

class RecordingUiPort : public UiPort {
  public:
    void ShowMessageBox(const QString& prompt, BoxStyle style,
                        const std::optional<QString>& title) override {
        boxes.push_back({prompt, style, title});
        if (onBox) onBox(boxes.back());
    }
    void EndProgram(int exitStatus) override {
        endings.push_back(exitStatus);
        if (onEnd) onEnd(exitStatus);
    }

    std::vector<RecordedBox> boxes;
    std::vector<int> endings;
    std::function<void(const RecordedBox&)> onBox;
    std::function<void(int)> onEnd;  // runs as the program is ended
};

}  // namespace tavrin::testing
