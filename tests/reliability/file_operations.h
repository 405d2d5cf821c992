// The engine's ten file operations as data, so every reliability test can run
// the same checks over all of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "encryption_engine.h"

namespace tavrin::reliability {

using Operation = std::int32_t (EncryptionEngine::*)(EngineArg&);

enum class Side { Text, Binary, None };
enum class Form {
    OnePath,   // "c:\P", target derived by replacing the extension
    TwoPaths,  // "c:\SRC c:\DST"
    Scramble,  // " 12: 34:c:\P", rewritten in place
};

struct FileOperation {
    const char* name;
    Operation run;
    Side side;
    Form form;
    bool decrypts;                 // the source must be an age file of the side
    const char* derivedExtension;  // OnePath only
};

// All ten, in interface order (ScrambleFile and XScramble last).
const std::vector<FileOperation>& FileOperations();

// The argument for this operation with the given drive C: names (target
// ignored for OnePath and Scramble).
std::u16string ArgumentFor(const FileOperation& op, const std::string& source,
                           const std::string& target);
// The drive C: name the operation writes.
std::string TargetFor(const FileOperation& op, const std::string& source,
                      const std::string& target);

std::u16string Utf16(const std::string& ascii);

}  // namespace tavrin::reliability
