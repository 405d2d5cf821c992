/*
 * Turns argument text into host file names: the shape is checked first, then each path is mapped
 * through the drive. The parsers write their output parameters only after everything has
 * succeeded, so a refused argument leaves the caller's values as they were.
 */
#include "component/path_arguments.h"

#include <algorithm>

#include "ground/drive_c.h"

namespace tavrin {

EngineStatus MapPathArgument(std::u16string_view text, PathArgument& path) {
    auto name = ground::DriveC::MapPath(text);
    if (!name) return EngineStatus::PathRefused;
    path.text = std::u16string(text);
    path.name = std::move(*name);
    return EngineStatus::Ok;
}

EngineStatus ParseOnePath(std::u16string_view arg, PathArgument& path) {
    if (arg.empty() || arg.find(u' ') != std::u16string_view::npos) {
        return EngineStatus::BadArgument;
    }
    return MapPathArgument(arg, path);
}

EngineStatus ParseTwoPaths(std::u16string_view arg, PathArgument& source, PathArgument& target) {
    // With exactly one space, the find below is unambiguous and neither half can contain another.
    if (std::count(arg.begin(), arg.end(), u' ') != 1) return EngineStatus::BadArgument;
    const std::size_t space = arg.find(u' ');
    if (space == 0 || space + 1 == arg.size()) return EngineStatus::BadArgument;
    PathArgument src, dst;
    if (auto status = MapPathArgument(arg.substr(0, space), src); status != EngineStatus::Ok) {
        return status;
    }
    if (auto status = MapPathArgument(arg.substr(space + 1), dst); status != EngineStatus::Ok) {
        return status;
    }
    source = std::move(src);
    target = std::move(dst);
    return EngineStatus::Ok;
}

std::u16string WithExtension(std::u16string_view path, std::u16string_view extension) {
    // A dot counts only after the last backslash or colon. In "c:\a.b\notes" the dot is at 4 and
    // the name starts at 7, so the extension is appended instead of cutting the directory name.
    const std::size_t separator = path.find_last_of(u"\\:");
    const std::size_t nameStart = separator == std::u16string_view::npos ? 0 : separator + 1;
    const std::size_t dot = path.rfind(u'.');
    std::u16string result(path);
    if (dot != std::u16string_view::npos && dot >= nameStart) result.resize(dot);
    result += u'.';
    result += extension;
    return result;
}

}  // namespace tavrin
