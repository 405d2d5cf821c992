// Where the command-line tools read and write: a named file or standard
// input and output ("-" or no name), as the age tools do.
//
// A named output is created, never overwritten: exclusively and with mode
// 0600, whatever the umask, since it may hold a secret key or plaintext. It
// is removed again when the tool fails after creating it, so a failure leaves
// nothing behind.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "ground/file_io.h"
#include "ground/secure_buffer.h"

namespace tavrin::cli {

class Output {
  public:
    // Standard output.
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    // Removes a named file this object created unless commit() succeeded.
    ~Output();

    // Creates the named file; false with `error` ("failed to open output file
    // "NAME": file exists") when it cannot be created.
    bool create(const std::string& path, std::string& error);

    int fd() const;
    bool isTerminal() const;
    // A regular file other users may read (standard output sent to one).
    bool worldReadable() const;
    bool write(std::string_view text, std::string& error);
    // Closes a named file (reporting a delayed write error); the output is
    // then kept.
    bool commit(std::string& error);

  private:
    std::string path_;
    ground::io::Fd file_;
    bool committed_ = false;
};

// Text that may be secret (a key file, a passphrase) in guarded memory that
// grows by doubling: each block it leaves is wiped as it is freed, so no copy
// of the text stays behind in freed memory.
class SecretText {
  public:
    std::string_view text() const {
        return {reinterpret_cast<const char*>(buffer_.data()), length_};
    }
    std::size_t size() const { return length_; }
    // At least `wanted` writable bytes after the text; empty when out of memory.
    std::span<unsigned char> room(std::size_t wanted);
    // The first `n` bytes of room() now belong to the text.
    void grew(std::size_t n) { length_ += n; }
    // false when out of memory.
    bool append(char c);
    // Keeps the first `n` bytes (n <= size()) and wipes the rest.
    void shrink(std::size_t n);
    // Wipes and frees the text now.
    void wipe();

  private:
    SecureBuffer buffer_;
    std::size_t length_ = 0;
};

// Gives a pipe at `fd` the largest buffer an unprivileged process may set
// (1 MiB on Linux by default), so that a stream moves in megabytes and not in
// the 64 KiB a pipe starts with, each a wake-up of the process at the other
// end. Anything else, or a refusal (the user's pipe memory spent), leaves the
// descriptor as it was.
void WidenPipe(int fd);

// Reads a whole input, a named file or standard input ("" or "-"), into
// guarded memory; false with `error` ("failed to open input file "NAME": no
// such file or directory", `kind` naming what the file is for) otherwise.
// Inputs above maxBytes, and folders, are refused.
bool ReadInput(const std::string& path, std::size_t maxBytes, SecretText& text, std::string& error,
               std::string_view kind = "input file");

// The same from a descriptor that is open already, which stays open; `what`
// names it in a message ("the passphrase of AGE_PASSPHRASE_FD").
bool ReadDescriptor(int fd, std::size_t maxBytes, SecretText& text, std::string& error,
                    std::string_view what);

// The named file opened for reading; -1 with `error` ("failed to open input
// file "NAME": it is a folder, not a file") when it cannot be opened or is a
// folder, which would fail only at its first read.
int OpenForReading(const std::string& path, std::string& error,
                   std::string_view kind = "input file");

// Whether the file at `path` (not followed if it is a link) is the file open
// on `fd`, by device and inode: the same name, another name, a hard link.
bool IsSameFile(int fd, const std::string& path);

// What each tool does first: core dumps off (its memory holds keys and
// plaintext), and a closed standard input, output or error opened on
// /dev/null, so that no file the tool opens takes its number. false, with a
// message where one can be shown, when a descriptor could not be opened.
bool StartProcess();

// "NAME" in double quotes, as the messages show file names.
std::string Quoted(std::string_view name);

}  // namespace tavrin::cli
