/*
 * Creates the drive folder and then locks it, both in the constructor, so a DriveLock that exists
 * holds its lock.
 */
#include "console_runtime/drive_lock.h"

#include <cerrno>

#include "console_runtime/failure.h"

namespace tavrin::console_runtime {

DriveLock::DriveLock(const std::string& folder) {
    const std::string what = "Opening the drive C: folder " + folder;
    if (int r = MakePrivateDirectories(folder); r < 0) throw FailureFromErrno(r, what, u"");
    const int r = ExclusiveLock::TryFolder(folder, lock_);
    // Tested before the general check below, because this value is negative too and would
    // otherwise be reported as DeviceIoError.
    if (r == -EWOULDBLOCK)
        throw Failure(ErrorNumber::DriveInUse,
                      "Another TavrinSDKTest is using the drive C: folder " + folder +
                          "; only one may use a folder at a time");
    if (r < 0) throw FailureFromErrno(r, what, u"");
}

}  // namespace tavrin::console_runtime
