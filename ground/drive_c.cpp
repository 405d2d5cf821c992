#include "ground/drive_c.h"

#include "ground/utf_text.h"

namespace tavrin::ground {

namespace {

constexpr std::size_t kMaxNameBytes = 255;

bool ForbiddenInName(char16_t c) {
    if (c < 0x20) return true;
    switch (c) {
        case u'<':
        case u'>':
        case u':':
        case u'"':
        case u'|':
        case u'?':
        case u'*':
        case u'\\':
        case u'/':
            return true;
        default:
            return false;
    }
}

}  // namespace

bool HasDriveCPrefix(std::u16string_view path) {
    return path.size() >= 3 && (path[0] == u'c' || path[0] == u'C') && path[1] == u':' &&
           path[2] == u'\\';
}

bool LeadsOutsideDriveC(std::u16string_view path) {
    if (!HasDriveCPrefix(path)) return true;
    const std::u16string_view name = path.substr(3);
    return name == u".." || name.find_first_of(u"\\/") != std::u16string_view::npos;
}

std::optional<std::string> DriveC::MapPath(std::u16string_view path) {
    if (!HasDriveCPrefix(path)) return std::nullopt;
    std::u16string_view name = path.substr(3);
    if (name.empty() || name == u"." || name == u"..") return std::nullopt;
    for (char16_t c : name) {
        if (ForbiddenInName(c)) return std::nullopt;
    }
    // Windows silently drops trailing spaces and dots, so "a." and "a" would be
    // the same file there; refuse rather than pick one meaning.
    if (name.back() == u' ' || name.back() == u'.') return std::nullopt;
    // A lone surrogate has no file name bytes.
    std::optional<std::string> utf8 = Utf16ToUtf8Strict(name);
    if (!utf8 || utf8->size() > kMaxNameBytes) return std::nullopt;
    return utf8;
}

}  // namespace tavrin::ground
