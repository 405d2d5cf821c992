// The tool's inputs: the file to read (or standard input), and the
// recipients and identities named on the command line, read from their files.
#pragma once

#include <string>
#include <vector>

#include <tavrin/age_cxx.h>
#include "ground/file_io.h"

namespace tavrin::cli {

// The input: a named file, or standard input for "".
class InputFile {
  public:
    // false with `error` ("failed to open input file "NAME": ...").
    bool open(const std::string& path, std::string& error);
    int fd() const { return file_.valid() ? file_.get() : 0; }

  private:
    ground::io::Fd file_;
};

// -r values, -R files and (with -e) the recipients of -i identity files.
bool AddRecipients(age::Recipients& to, const std::vector<std::string>& recipients,
                   const std::vector<std::string>& recipientFiles,
                   const std::vector<std::string>& identityFiles, std::string& error);
// -i identity files. A protected SSH key among them asks for its passphrase
// on the terminal when a file for it is opened; the paths must outlive `ids`.
bool AddIdentities(age::Identities& ids, const std::vector<std::string>& identityFiles,
                   std::string& error);

}  // namespace tavrin::cli
