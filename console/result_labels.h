// The main window's two result labels, as the round-trip commands set them.
#pragma once

#include <QString>

namespace tavrin {

class ResultLabels {
  public:
    virtual ~ResultLabels() = default;
    // Replaces the whole text of Label1 / Label2.
    virtual void SetLabel1Text(const QString& text) = 0;
    virtual void SetLabel2Text(const QString& text) = 0;
};

}  // namespace tavrin
