#include "program_state.h"

#include <sodium.h>

namespace tavrin {
namespace {

void Wipe(std::u16string& text) {
    if (!text.empty()) sodium_memzero(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

}  // namespace

void ResetProgramState() {
    Wipe(ZIVOVIDOV1::EngineArg);
    ZIVOVIDOV1::TextReady = 0;
    ZIVOVIDOV1::BinaryReady = 0;
    ZIVOVIDOV1::ByteRecord = u' ';
    ZIVOVIDOV1::TextKey.clear();
    ZIVOVIDOV1::BinaryKey.clear();
    ZIVOVIDOV1::ScrambleFirst = 0;
    ZIVOVIDOV1::ScrambleSecond = 0;
}

}  // namespace tavrin
