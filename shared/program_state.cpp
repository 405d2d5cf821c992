/*
 * Returns the shared engine argument, ready flags, record buffer, keys and scramble numbers to the
 * values they have at program start.
 */
#include "shared/program_state.h"

#include "console_runtime/wipe.h"

namespace tavrin {

void ResetProgramState() {
    console_runtime::WipeString(ZIVOVIDOV1::EngineArg);
    ZIVOVIDOV1::TextReady = 0;
    ZIVOVIDOV1::BinaryReady = 0;
    ZIVOVIDOV1::ByteRecord = u' ';
    ZIVOVIDOV1::TextKey.clear();
    ZIVOVIDOV1::BinaryKey.clear();
    ZIVOVIDOV1::ScrambleFirst = 0;
    ZIVOVIDOV1::ScrambleSecond = 0;
}

}  // namespace tavrin
