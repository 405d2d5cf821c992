// The frame of every operation that makes one file from another (the age
// files of the library's interface and of the console's engine, scrambling):
// the source opened first, so that a target that is the source itself (the
// same file under its own name or another link) can be refused; the new
// content written into a temporary file beside the target through the atomic
// writer; the target replaced only by commit(), and left as it was by
// anything else. Each caller opens the source its own way (beneath drive C:,
// or on any path) and names the results itself: they are 0 or -errno, as the
// I/O layer's, or kTargetIsSource.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <cstdint>
#include <optional>
#include <string>

#include "ground/atomic_file.h"
#include "ground/drive_c.h"
#include "ground/file_io.h"

namespace tavrin::ground {

// The target names the source itself.
inline constexpr int kTargetIsSource = 1;

struct SourceFile {
    io::Fd fd;
    struct stat st {};

    bool regular() const { return S_ISREG(st.st_mode); }
    std::uint64_t size() const { return static_cast<std::uint64_t>(st.st_size); }
};

// Takes `fd` (an open call's result: a descriptor or -errno) as the source
// and tells what it is. 0 or -errno.
int TakeSource(int fd, SourceFile& source);

class FileReplacement {
  public:
    // The writer of `name` in `folder` (which must outlive it), opened
    // unless that name is `source` itself (null: no such check, for a file
    // replaced by what it becomes).
    int open(const DriveC& folder, const std::string& name, const SourceFile* source,
             mode_t newFileMode = kPrivateFileMode, OtherLinks otherLinks = OtherLinks::Replace);
    AtomicFileWriter& writer() { return *writer_; }
    // Replaces the target with what was written; 0 or -errno.
    int commit() { return writer_->commit(); }

  private:
    std::optional<AtomicFileWriter> writer_;
};

}  // namespace tavrin::ground
