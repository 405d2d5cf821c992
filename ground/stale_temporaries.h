// What a writer killed in the instant of its commit leaves behind, found and
// removed by the next writer in the same folder.
//
// A writer's temporary file has a name only during its commit (or, where the
// file system cannot make unnamed files, all along), and the writer holds an
// exclusive flock on it for as long as it has that name. A file that carries
// such a name and that nobody holds locked is left over from a process that
// was killed: a SIGKILL, a power cut, a crash.
#pragma once

namespace tavrin::ground {

// Removes the left-over temporary files in the folder open at dirFd: entries
// named kTempFilePrefix + name + "-" + 16 hex digits that are regular files
// of one link, which this process may open, and on which no live writer
// holds its lock. Symbolic links (never followed), folders, files of other
// names or with other links, and files of other users it may not open are
// never touched. Returns how many were removed.
int RemoveStaleTemporaries(int dirFd);

// Whether `name` has the form of a writer's temporary file name.
bool IsTemporaryFileName(const char* name);

}  // namespace tavrin::ground
