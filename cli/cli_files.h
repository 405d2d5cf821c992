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

// Reads a whole input, a named file or standard input ("" or "-"), into
// guarded memory; false with `error` ("failed to open input file "NAME": no
// such file or directory", `kind` naming what the file is for) otherwise.
// Inputs above maxBytes are refused.
bool ReadInput(const std::string& path, std::size_t maxBytes, SecureBuffer& text,
               std::size_t& length, std::string& error, std::string_view kind = "input file");

// "NAME" in double quotes, as the messages show file names.
std::string Quoted(std::string_view name);

}  // namespace tavrin::cli
