// Counts the live instances of the real engine (LiveEncryptionEngineInstances).
#pragma once

namespace tavrin {

// Held by every engine instance: counts up when made, down when destroyed.
class LiveInstanceToken {
  public:
    LiveInstanceToken();
    ~LiveInstanceToken();
    LiveInstanceToken(const LiveInstanceToken&) = delete;
    LiveInstanceToken& operator=(const LiveInstanceToken&) = delete;
};

}  // namespace tavrin
