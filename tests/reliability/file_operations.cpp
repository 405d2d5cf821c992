#include "file_operations.h"

namespace tavrin::reliability {

const std::vector<FileOperation>& FileOperations() {
    using E = EncryptionEngine;
    static const std::vector<FileOperation> ops = {
        {"DecryptBinaryFile", &E::DecryptBinaryFile, Side::Binary, Form::TwoPaths, true, nullptr},
        {"EncryptBinaryFile", &E::EncryptBinaryFile, Side::Binary, Form::TwoPaths, false, nullptr},
        {"DecryptTextFile", &E::DecryptTextFile, Side::Text, Form::OnePath, true, "dec"},
        {"EncryptTextFile", &E::EncryptTextFile, Side::Text, Form::OnePath, false, "enc"},
        {"EncryptBinaryFileExpand", &E::EncryptBinaryFileExpand, Side::Binary, Form::TwoPaths,
         false, nullptr},
        {"EncryptTextExpanded", &E::EncryptTextExpanded, Side::Text, Form::TwoPaths, false,
         nullptr},
        {"DecryptTextExpanded", &E::DecryptTextExpanded, Side::Text, Form::TwoPaths, true, nullptr},
        {"DecryptBinaryFileExpand", &E::DecryptBinaryFileExpand, Side::Binary, Form::TwoPaths, true,
         nullptr},
        {"ScrambleFile", &E::ScrambleFile, Side::None, Form::Scramble, false, nullptr},
        {"XScramble", &E::XScramble, Side::None, Form::TwoPaths, false, nullptr},
    };
    return ops;
}

std::u16string Utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::u16string ArgumentFor(const FileOperation& op, const std::string& source,
                           const std::string& target) {
    switch (op.form) {
        case Form::OnePath:
            return u"c:\\" + Utf16(source);
        case Form::Scramble:
            return u" 12: 34:c:\\" + Utf16(source);
        case Form::TwoPaths:
            break;
    }
    return u"c:\\" + Utf16(source) + u" c:\\" + Utf16(target);
}

std::string TargetFor(const FileOperation& op, const std::string& source,
                      const std::string& target) {
    switch (op.form) {
        case Form::OnePath: {
            const auto dot = source.rfind('.');
            return (dot == std::string::npos ? source : source.substr(0, dot)) + "." +
                   op.derivedExtension;
        }
        case Form::Scramble:
            return source;
        case Form::TwoPaths:
            break;
    }
    return target;
}

}  // namespace tavrin::reliability
