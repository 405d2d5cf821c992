// Argument shapes every file operation refuses, one table for the engine's
// argument tests (which check the exact status) and the hostile-input test
// (which runs each in a child process and checks that nothing changed). A row
// builds its text from a source that exists and a second path of the test's
// choosing; `expected` is the status for that text.
#pragma once

#include <string>
#include <vector>

#include <tavrin/engine_status.h>

namespace tavrin::test {

struct ArgumentShape {
    const char* label;
    std::u16string (*make)(const std::u16string& source, const std::u16string& other);
    EngineStatus expected;
};

// "SOURCE TARGET" with one thing wrong; `other` is a target that does not exist.
inline std::vector<ArgumentShape> TwoPathShapes() {
    using S = const std::u16string&;
    return {
        {"a leading space", [](S s, S t) { return u" " + s + u" " + t; },
         EngineStatus::BadArgument},
        {"a trailing space", [](S s, S t) { return s + u" " + t + u" "; },
         EngineStatus::BadArgument},
        {"two spaces between", [](S s, S t) { return s + u"  " + t; }, EngineStatus::BadArgument},
        {"a tab between", [](S s, S t) { return s + u"\t" + t; }, EngineStatus::BadArgument},
        {"one path only", [](S s, S) { return s; }, EngineStatus::BadArgument},
        {"three paths", [](S s, S t) { return s + u" " + t + u" c:\\test.3rd"; },
         EngineStatus::BadArgument},
        {"the target equal to the source", [](S s, S) { return s + u" " + s; },
         EngineStatus::SameFile},
        {"the source again, drive letter in capitals",
         [](S s, S) { return u"C" + s.substr(1) + u" " + s; }, EngineStatus::SameFile},
        {"10 MB of spaces", [](S s, S t) { return s + std::u16string(10 * 1024 * 1024, u' ') + t; },
         EngineStatus::BadArgument},
    };
}

// "SOURCE" with one thing wrong; `other` is any second path.
inline std::vector<ArgumentShape> OnePathShapes() {
    using S = const std::u16string&;
    return {
        {"a leading space", [](S s, S) { return u" " + s; }, EngineStatus::BadArgument},
        {"a trailing space", [](S s, S) { return s + u" "; }, EngineStatus::BadArgument},
        {"two paths", [](S s, S t) { return s + u" " + t; }, EngineStatus::BadArgument},
    };
}

// " FIRST: SECOND:PATH" with one thing wrong; `other` is any second path. A
// space anywhere after the second colon makes the shape wrong, not the path.
inline std::vector<ArgumentShape> ScrambleShapes() {
    using S = const std::u16string&;
    return {
        {"no leading space", [](S p, S) { return u"1: 2:" + p; }, EngineStatus::BadArgument},
        {"two leading spaces", [](S p, S) { return u"  1: 2:" + p; }, EngineStatus::BadArgument},
        {"a leading zero", [](S p, S) { return u" 01: 2:" + p; }, EngineStatus::BadArgument},
        {"minus zero", [](S p, S) { return u"-0: 2:" + p; }, EngineStatus::BadArgument},
        {"a plus sign", [](S p, S) { return u" +1: 2:" + p; }, EngineStatus::BadArgument},
        {"above 16 bits", [](S p, S) { return u" 32768: 2:" + p; }, EngineStatus::BadArgument},
        {"below 16 bits", [](S p, S) { return u"-32769: 2:" + p; }, EngineStatus::BadArgument},
        {"a space before the colon", [](S p, S) { return u" 1 : 2:" + p; },
         EngineStatus::BadArgument},
        {"a space before the path", [](S p, S) { return u" 1: 2: " + p; },
         EngineStatus::BadArgument},
        {"a missing number", [](S p, S) { return u" 1:: " + p; }, EngineStatus::BadArgument},
        {"no path", [](S, S) { return std::u16string(u" 1: 2:"); }, EngineStatus::BadArgument},
        {"a trailing space", [](S p, S) { return u" 1: 2:" + p + u" "; },
         EngineStatus::BadArgument},
        {"two paths", [](S p, S t) { return u" 1: 2:" + p + u" " + t; }, EngineStatus::BadArgument},
        {"three numbers", [](S p, S) { return u" 1: 2: 3:" + p; }, EngineStatus::BadArgument},
        {"a full-width digit", [](S p, S) { return u" \uff11: 2:" + p; },
         EngineStatus::BadArgument},
        {"a 10 MB number",
         [](S p, S) { return u" " + std::u16string(10 * 1024 * 1024, u'1') + u": 2:" + p; },
         EngineStatus::BadArgument},
        {"a lone colon", [](S, S) { return std::u16string(u":"); }, EngineStatus::BadArgument},
    };
}

}  // namespace tavrin::test
