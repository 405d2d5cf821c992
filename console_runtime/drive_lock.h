// One console per drive C: folder at a time. Two consoles on one folder would
// write and delete the same sample files under each other.
#pragma once

#include <optional>
#include <string>

#include "console_runtime/private_files.h"

namespace tavrin::console_runtime {

class DriveLock {
  public:
    // Creates the folder when missing (folders exactly 0700) and takes an
    // exclusive lock on it for the life of this object. The kernel releases
    // the lock with the process, so a killed console never blocks the next
    // start. Throws Failure: DriveInUse when another process holds the lock.
    explicit DriveLock(const std::string& folder);

  private:
    std::optional<ExclusiveLock> lock_;
};

}  // namespace tavrin::console_runtime
