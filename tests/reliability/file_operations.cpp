/*
 * Picks the rows of the engine's operation table that take a path, and works out for such a row
 * the argument text to pass and the name of the file the call will write. ArgumentFor and
 * TargetFor switch on the same form and must stay in step, because a test passes the one to the
 * engine and looks for the result under the other. Neither touches the disk.
 */
#include "file_operations.h"

namespace tavrin::reliability {

const std::vector<FileOperation>& FileOperations() {
    // Built on the first call and then shared, so the returned reference stays valid for later
    // callers.
    static const std::vector<FileOperation> ops = [] {
        std::vector<FileOperation> files;
        for (const EngineOperationEntry& op : kEngineOperations) {
            if (op.form != ArgumentForm::None) files.push_back(op);
        }
        return files;
    }();
    return ops;
}

std::u16string Utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::u16string ArgumentFor(const FileOperation& op, const std::string& source,
                           const std::string& target) {
    switch (op.form) {
        case ArgumentForm::OnePath:
            return u"c:\\" + Utf16(source);
        case ArgumentForm::Scramble:
            return u" 12: 34:c:\\" + Utf16(source);
        case ArgumentForm::None:
        case ArgumentForm::TwoPaths:
            break;
    }
    return u"c:\\" + Utf16(source) + u" c:\\" + Utf16(target);
}

std::string TargetFor(const FileOperation& op, const std::string& source,
                      const std::string& target) {
    switch (op.form) {
        case ArgumentForm::OnePath: {
            // Only the last extension is replaced: src.txt gives src.enc, and src.enc gives
            // src.dec when decrypting. A name without a dot just gets the extension added.
            const auto dot = source.rfind('.');
            return (dot == std::string::npos ? source : source.substr(0, dot)) + "." +
                   (Decrypts(op) ? "dec" : "enc");
        }
        case ArgumentForm::Scramble:
            return source;
        case ArgumentForm::None:
        case ArgumentForm::TwoPaths:
            break;
    }
    return target;
}

}  // namespace tavrin::reliability
