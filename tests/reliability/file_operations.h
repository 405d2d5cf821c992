// The engine's file operations, taken from its operation catalogue, so every
// reliability test runs the same checks over all of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "component/operation_catalogue.h"

namespace tavrin::reliability {

using FileOperation = EngineOperationEntry;

// Every catalogue row whose argument names a file, in interface order.
const std::vector<FileOperation>& FileOperations();

// Whether the operation reads an age file (its source must be one of its side).
inline bool Decrypts(const FileOperation& op) {
    return op.work == EngineWork::Decrypt;
}

// The argument for this operation with the given drive C: names (target
// ignored for OnePath and Scramble).
std::u16string ArgumentFor(const FileOperation& op, const std::string& source,
                           const std::string& target);
// The drive C: name the operation writes.
std::string TargetFor(const FileOperation& op, const std::string& source,
                      const std::string& target);

std::u16string Utf16(const std::string& ascii);

}  // namespace tavrin::reliability
