// Program-wide variables, owned by the module ZIVOVIDOV1 for the whole run,
// and the four settings the console hands to the engine.
#pragma once

#include <cstdint>
#include <string>

#include <tavrin/encryption_engine.h>
#include "console_runtime/guarded_text.h"

namespace ZIVOVIDOV1 {

// The only argument of every engine operation. Starts empty.
inline tavrin::EngineArg EngineArg;
// 0: that side of the engine is not keyed; the matching Init command sets 1.
inline std::int16_t TextReady = 0;
inline std::int16_t BinaryReady = 0;
// One-character record buffer for reading a file byte by byte.
inline char16_t ByteRecord = u' ';

// Settings, loaded at start-up; never shown, logged or changed by the console.
// The keys live in guarded memory, wiped by ResetProgramState and at exit.
inline tavrin::GuardedText TextKey;    // 8 decimal digits
inline tavrin::GuardedText BinaryKey;  // 9 decimal digits
inline std::int16_t ScrambleFirst = 0;
inline std::int16_t ScrambleSecond = 0;

}  // namespace ZIVOVIDOV1

namespace tavrin {

// Puts every program-wide variable back to its start value (keys wiped).
void ResetProgramState();

}  // namespace tavrin
