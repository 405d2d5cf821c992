// Strict parsing of the ScrambleFile argument:
//
//   NUMBER ":" NUMBER ":" PATH
//
// where NUMBER is " " followed by the digits of a value 0..32767, or "-"
// followed by the digits of a value -1..-32768, digits without leading zeros
// (so " 12: 34:c:\test.dat" and "-5:-7:c:\test.dat"). The path must map into
// drive C:. Wrong shape -> BadArgument, unmappable path -> PathRefused.
#pragma once

#include <cstdint>
#include <string_view>

#include <tavrin/engine_status.h>
#include "component/path_arguments.h"

namespace tavrin {

struct ScrambleArgumentParts {
    std::int16_t first = 0;
    std::int16_t second = 0;
    PathArgument path;
};

EngineStatus ParseScrambleArgument(std::u16string_view arg, ScrambleArgumentParts& parts);

}  // namespace tavrin
