// The console engine's operations as data: every operation of
// <tavrin/encryption_engine.h> in interface order with its name, the shape of
// its argument, the side whose key it keys or needs and what it does, and for
// an age file operation how the common file routine runs it. What runs an
// operation follows from its row (RealEncryptionEngine::Call): keying, a
// token, an age file, scrambling or Shutdown by its work and form, so a new
// age file operation is its row here and nothing else in the engine.
#pragma once

#include <cstddef>
#include <iterator>

#include <tavrin/encryption_engine.h>

namespace tavrin {

// The shape of an operation's argument (see "Argument forms" in
// <tavrin/encryption_engine.h>).
enum class ArgumentForm {
    None,      // no path: a key, a token's text, or anything at all (Shutdown)
    OnePath,   // "c:\NAME"; the target's name is derived from it
    TwoPaths,  // "c:\SRC c:\DST"
    Scramble,  // NUMBER ":" NUMBER ":" PATH, rewritten in place
};
// What the operation does with its argument or its files.
enum class EngineWork { Key, Encrypt, Decrypt, Scramble, ShutDown };
// How an age file operation writes or reads the age format.
enum class AgeArmor {
    None,      // not an age file operation
    Binary,    // writes binary age
    Armored,   // writes ASCII-armored age
    Detected,  // reads either
};
// Whether an age file operation leaves a reply text in the argument.
enum class FileReply { None, Sizes };

struct EngineOperationEntry {
    EngineOp op;
    const char* name;
    ArgumentForm form;
    EngineSide side;
    EngineWork work;
    AgeArmor armor = AgeArmor::None;
    FileReply reply = FileReply::None;
    // The one-path form: the target is the source with this extension.
    const char16_t* targetExtension = nullptr;

    constexpr bool isAgeFile() const { return armor != AgeArmor::None; }
};

// clang-format off
inline constexpr EngineOperationEntry kEngineOperations[] = {
    {EngineOp::DecryptBinaryFile, "DecryptBinaryFile", ArgumentForm::TwoPaths, EngineSide::Binary, EngineWork::Decrypt, AgeArmor::Detected},
    {EngineOp::EncryptBinaryFile, "EncryptBinaryFile", ArgumentForm::TwoPaths, EngineSide::Binary, EngineWork::Encrypt, AgeArmor::Binary},
    {EngineOp::DecryptTextFile, "DecryptTextFile", ArgumentForm::OnePath, EngineSide::Text, EngineWork::Decrypt, AgeArmor::Detected, FileReply::None, u"dec"},
    {EngineOp::EncryptTextFile, "EncryptTextFile", ArgumentForm::OnePath, EngineSide::Text, EngineWork::Encrypt, AgeArmor::Armored, FileReply::None, u"enc"},
    {EngineOp::EncryptBinaryFileExpand, "EncryptBinaryFileExpand", ArgumentForm::TwoPaths, EngineSide::Binary, EngineWork::Encrypt, AgeArmor::Armored, FileReply::Sizes},
    {EngineOp::EncryptTextExpanded, "EncryptTextExpanded", ArgumentForm::TwoPaths, EngineSide::Text, EngineWork::Encrypt, AgeArmor::Armored, FileReply::Sizes},
    {EngineOp::DecryptTextExpanded, "DecryptTextExpanded", ArgumentForm::TwoPaths, EngineSide::Text, EngineWork::Decrypt, AgeArmor::Detected, FileReply::Sizes},
    {EngineOp::DecryptBinaryFileExpand, "DecryptBinaryFileExpand", ArgumentForm::TwoPaths, EngineSide::Binary, EngineWork::Decrypt, AgeArmor::Detected, FileReply::Sizes},
    {EngineOp::DecryptBinary, "DecryptBinary", ArgumentForm::None, EngineSide::Binary, EngineWork::Decrypt},
    {EngineOp::EncryptBinary, "EncryptBinary", ArgumentForm::None, EngineSide::Binary, EngineWork::Encrypt},
    {EngineOp::DecryptText, "DecryptText", ArgumentForm::None, EngineSide::Text, EngineWork::Decrypt},
    {EngineOp::EncryptText, "EncryptText", ArgumentForm::None, EngineSide::Text, EngineWork::Encrypt},
    {EngineOp::TextInit, "TextInit", ArgumentForm::None, EngineSide::Text, EngineWork::Key},
    {EngineOp::BinaryInit, "BinaryInit", ArgumentForm::None, EngineSide::Binary, EngineWork::Key},
    {EngineOp::ScrambleFile, "ScrambleFile", ArgumentForm::Scramble, EngineSide::None, EngineWork::Scramble},
    {EngineOp::XScramble, "XScramble", ArgumentForm::TwoPaths, EngineSide::None, EngineWork::Scramble},
    {EngineOp::Shutdown, "Shutdown", ArgumentForm::None, EngineSide::None, EngineWork::ShutDown},
};
// clang-format on

// The row of an operation, or nullptr for a number that is no operation.
constexpr const EngineOperationEntry* FindEngineOperation(int op) {
    if (op < 0 || op >= static_cast<int>(std::size(kEngineOperations))) return nullptr;
    return &kEngineOperations[op];
}

// The row of an operation.
constexpr const EngineOperationEntry& EngineOperation(EngineOp op) {
    return kEngineOperations[static_cast<int>(op)];
}

namespace detail {
// A row fits its operation: in EngineOp's order; an age file operation
// encrypts or decrypts files of a side, detecting the armor exactly when it
// decrypts, and has a target extension exactly in the one-path form; no
// other operation has file columns.
constexpr bool RowsFitTheirOperations() {
    int index = 0;
    for (const EngineOperationEntry& row : kEngineOperations) {
        if (static_cast<int>(row.op) != index++) return false;
        const bool files = row.form == ArgumentForm::OnePath || row.form == ArgumentForm::TwoPaths;
        const bool crypt = row.work == EngineWork::Encrypt || row.work == EngineWork::Decrypt;
        if (row.isAgeFile() != (files && crypt)) return false;
        if (!row.isAgeFile()) {
            if (row.reply != FileReply::None || row.targetExtension != nullptr) return false;
            continue;
        }
        if (row.side == EngineSide::None) return false;
        if ((row.work == EngineWork::Decrypt) != (row.armor == AgeArmor::Detected)) return false;
        if ((row.form == ArgumentForm::OnePath) != (row.targetExtension != nullptr)) return false;
    }
    return true;
}
}  // namespace detail
static_assert(std::size(kEngineOperations) == TAVRIN_OP_COUNT, "one row per C operation");
static_assert(detail::RowsFitTheirOperations(),
              "rows in EngineOp's order, each file column fitting its operation");

}  // namespace tavrin
