// The program's own file steps, as the console uses them: numbered sample
// files in the drive C: folder, text output in lines ending CR LF in the ANSI code page, random
// access with one-byte records, close all, delete. Every step throws Failure
// with the catalogue number and a description naming the step and the path,
// e.g. "Opening c:\test.txt for output: permission denied".
//
// Only regular files are opened: a folder, FIFO or device at the path is
// refused without blocking, and so is a symbolic link for random access. A file number already
// open, or deleting a file that is open, fails with FileAlreadyOpen; writing to a file opened for
// random access (or reading records from an output file) with BadFileMode.
// A record outside the file fails with BadRecordNumber.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tavrin::console_runtime {

class SampleFolder;

class FileSteps {
  public:
    explicit FileSteps(const SampleFolder& drive);
    ~FileSteps();  // closes whatever is still open
    FileSteps(const FileSteps&) = delete;
    FileSteps& operator=(const FileSteps&) = delete;

    // Opens a text file for output. The lines go to a new temporary file in
    // drive C: (mode 0600), which CloseAll renames over the name once it is
    // complete: until then the name keeps what it held, and a link at the name
    // is replaced, never written through. The temporary file has no name of
    // its own until CloseAll (where the file system allows), so a process
    // killed while writing leaves nothing behind.
    void OpenForOutput(int fileNumber, std::u16string_view path);
    // Writes the text in the ANSI code page, then CR LF.
    void PrintLine(int fileNumber, std::u16string_view text);
    // Opens a file for random access with one-byte records (reading only here).
    void OpenRandom(int fileNumber, std::u16string_view path);
    // Length in bytes of the open file.
    std::int64_t Length(int fileNumber);
    // Reads record `recordNumber` (1-based byte position) as one ANSI character.
    char16_t GetRecord(int fileNumber, std::int64_t recordNumber);
    // Closes every file; each output file that was written whole takes its name.
    void CloseAll();
    // Deletes the file at path.
    void Kill(std::u16string_view path);

    int OpenCount() const { return static_cast<int>(open_.size()); }

  private:
    struct OpenFile {
        int fd;
        std::u16string path;
        std::string name;       // the host name in drive C:
        bool output = false;    // opened for output (else random access)
        std::string tempName;   // output: the temporary file's name until CloseAll
        bool complete = true;   // output: every line was written
        bool tempNamed = true;  // output: tempName is in the folder (else not yet)
    };
    // Closes one file; an output file then replaces its name. 0 or -errno.
    int closeFile(OpenFile& file);
    std::string mapOrThrow(std::u16string_view path, const std::string& operation) const;
    const OpenFile& fileFor(int fileNumber, std::string_view step) const;

    const SampleFolder& drive_;
    std::map<int, OpenFile> open_;
};

}  // namespace tavrin::console_runtime
