// Crash-safe replacement of a file in a folder (drive C:, or any folder the
// age library writes in).
//
// New content goes to a temporary file in the target's directory; commit()
// flushes and fsyncs it, renames it over the target and fsyncs the directory.
// Until commit() succeeds the old target (if any) is untouched; a writer that is
// destroyed uncommitted removes its temporary file.
//
// The temporary file is created without a name (O_TMPFILE), so a process that
// dies while writing leaves nothing in the directory. commit() names it
// (kTempFilePrefix + target + random, linked from /proc/self/fd) only after
// the fsync, just before the rename, and holds SIGINT, SIGTERM, SIGHUP and
// SIGQUIT back on the calling thread until the name is gone again, so such a
// signal ends the process only after the commit (or its undoing). Only a kill
// that cannot be held back (SIGKILL, a crash) in that short window leaves a
// named temporary; where O_TMPFILE or /proc is missing the temporary file is
// named from the start, and a kill at any point may leave it behind. For as
// long as it has a name the writer holds an exclusive flock on it, which
// tells a live writer's file from a left-over one (see stale_temporaries.h).
//
// Durability overlaps the writing: each time another kWritebackStep bytes
// have been appended, the writer starts their writeback to the disk
// (without waiting), so that commit()'s fsync finds little left to flush. The
// order that makes the rename safe is unchanged: the fsync still comes first
// and covers every byte, including any written again since its writeback
// began (the header an encryption fills in last, say).
//
// Mode of the result: a replaced target keeps its permission bits, so a file
// the user restricted stays restricted, and its owner and group wherever the
// process may set them (root always; another user the group, when a member);
// a new target gets the writer's new-file mode, 0600 unless its owner asks for
// another, whatever the umask (what the engine writes is often plaintext).
// The temporary file stays 0600 until commit. A target the process may not
// write (a read-only file) is refused at open(), as writing it in place would
// be; so is, when asked, a target with other hard links, which a replacement
// would leave holding the old content.
//
// commit() swaps the files with RENAME_EXCHANGE where the file system allows,
// so that a failing directory fsync can still be undone: a negative result
// then always means the target is as before and no temporary file is left.
// Where the exchange is not supported a plain rename is used, and a directory
// fsync failing after it is reported with the new content already in place.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ground/file_io.h"

namespace tavrin::ground {

class Folder;
class TerminationSignalsHeld;

// The mode of a new target unless asked otherwise: the owner's alone.
inline constexpr mode_t kPrivateFileMode = 0600;

// What a writer refuses of an existing target beyond what it always does.
enum class OtherLinks {
    Replace,  // the name gets the new file; the other links keep the old one
    Refuse,   // open() fails with -EMLINK
};

class AtomicFileWriter {
  public:
    AtomicFileWriter(const Folder& folder, std::string targetName,
                     mode_t newFileMode = kPrivateFileMode,
                     OtherLinks otherLinks = OtherLinks::Replace);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file (mode 0600, unnamed where the file system
    // allows). Returns 0 or -errno. Refuses
    // when the target exists and is not a regular file: -EISDIR for a
    // directory, -EXDEV for a symbolic link that leads outside the folder and
    // -ELOOP for any other (a link is never written through nor replaced),
    // -EEXIST for a FIFO, device or socket, -EACCES for a file the process
    // may not write, -EMLINK for one with other hard links when refused.
    int open();
    int fd() const { return fd_; }
    // Appends all bytes and starts the writeback of what is due; 0 or -errno.
    int write(const void* data, std::size_t n);
    int pwrite(const void* data, std::size_t n, std::int64_t offset);
    // fsync, rename over the target, fsync the directory; 0 or -errno. On
    // failure the temporary file is removed and the target left as it was.
    int commit();
    // Removes the temporary file now (also done by the destructor).
    void abandon();

  private:
    // -EXDEV or -ELOOP for the symbolic link at the target's name.
    int refuseLink() const;
    // 0 when an unnamed file is open, 1 when O_TMPFILE or /proc is missing, or -errno.
    int openUnnamed();
    int openNamed();
    // Links the unnamed file into the directory under a fresh temporary name.
    int nameUnnamed();
    // Starts the writeback of the whole pages appended since the last start,
    // once they make up a step.
    int startDueWriteback();

    // The steps of commit(), in order; each returns 0 or -errno.
    // How the new content came to the target's name.
    enum class Placed { Exchanged, Created, Replaced };
    // The temporary file given the target's mode, synced, named if it had no
    // name, and closed.
    // From the naming on, termination signals are held back (`held`).
    int makeDurable(std::optional<TerminationSignalsHeld>& held);
    // Renames the temporary file to the target, by exchange where it can.
    int placeAtTarget(Placed& how);
    // Undoes a completed placeAtTarget so that the target is as before; returns err.
    int undoPlacing(Placed how, int err);

    const Folder& folder_;
    std::string targetName_;
    std::string tempName_;
    // The lock on the named temporary file, held on a descriptor of its own.
    int lockNamed();
    void releaseLock();

    int fd_ = -1;
    int lockFd_ = -1;  // a duplicate of fd_ holding the flock, kept past fd_'s close
    bool committed_ = false;
    bool unnamed_ = false;             // fd_ is an O_TMPFILE file with no name yet
    std::int64_t appended_ = 0;        // bytes write() has appended
    std::int64_t writebackStart_ = 0;  // where the next writeback begins
    // What an existing target is judged by and keeps.
    int checkExistingTarget(const struct stat& st) const;
    // The target's owner and group given to the temporary file, as far as allowed.
    void takeTargetOwner() const;

    bool targetExisted_ = false;
    mode_t newFileMode_;
    OtherLinks otherLinks_;
    mode_t targetMode_ = 0;
    uid_t targetUid_ = 0;
    gid_t targetGid_ = 0;
};

// Appended bytes per writeback started: about one batch of the engine's
// payload (16 sealed chunks), so each batch goes to the disk while the next
// ones are encrypted.
inline constexpr std::int64_t kWritebackStep = 1 << 20;

// Prefix of every temporary file name, the engine's and the console's, so
// stale ones can be recognised.
inline constexpr const char* kTempFilePrefix = ".tavrin-tmp-";

// A fresh temporary name for a file that is to replace `target`:
// kTempFilePrefix + target + "-" + random hex, the target part shortened so
// that the whole name fits a directory entry.
std::string TemporaryFileName(const std::string& target);

// The frame around the writer, of every operation that makes one file from
// another (the age files of the library's interface and of the console's
// engine, scrambling): the source opened first, so that a target that is the
// source itself (the same file under its own name or another link) can be
// refused; the new content written into a temporary file beside the target;
// the target replaced only by commit(), and left as it was by anything else.
// Each caller opens the source its own way (beneath drive C:, or on any path)
// and names the results itself: 0 or -errno, or kTargetIsSource.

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
    int open(const Folder& folder, const std::string& name, const SourceFile* source,
             mode_t newFileMode = kPrivateFileMode, OtherLinks otherLinks = OtherLinks::Replace);
    AtomicFileWriter& writer() { return *writer_; }
    // Replaces the target with what was written; 0 or -errno.
    int commit() { return writer_->commit(); }

  private:
    std::optional<AtomicFileWriter> writer_;
};

}  // namespace tavrin::ground
