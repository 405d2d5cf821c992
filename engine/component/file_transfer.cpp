#include "component/file_transfer.h"

namespace tavrin {

EngineStatus TransferFile(const ground::DriveC& drive, const std::string& sourceName,
                          const std::string& targetName, TargetRule rule, const FillTarget& fill) {
    if (rule == TargetRule::Distinct && sourceName == targetName) return EngineStatus::SameFile;
    OpenedSource source;
    if (auto status = OpenSource(drive, sourceName, source); status != EngineStatus::Ok) {
        return status;
    }
    if (rule == TargetRule::Distinct) {
        if (auto status = CheckTargetIsNotSource(drive, targetName, source);
            status != EngineStatus::Ok) {
            return status;
        }
    }
    ground::AtomicFileWriter writer(drive, targetName);
    if (int rc = writer.open(); rc < 0) return TargetStatusForErrno(rc);
    if (auto status = fill(source, writer); status != EngineStatus::Ok) {
        return status;  // the writer's destructor removes the temporary file
    }
    if (int rc = writer.commit(); rc < 0) return TargetStatusForErrno(rc);
    return EngineStatus::Ok;
}

}  // namespace tavrin
