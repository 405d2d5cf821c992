// Helper for the crash-safety test: runs one file operation over and over in
// drive C: until it is killed. Usage: crash_worker DRIVE_DIR MODE, MODE one of
// encrypt, decrypt, scramble, xscramble. Writes "R" to standard output once
// keyed, then one "." after each completed operation.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include <tavrin/encryption_engine.h>

namespace {

struct Mode {
    const char* name;
    tavrin::EngineOp operation;
    const char16_t* argument;
};

constexpr Mode kModes[] = {
    {"encrypt", tavrin::EngineOp::EncryptBinaryFile, u"c:\\big.txt c:\\big.age"},
    {"decrypt", tavrin::EngineOp::DecryptBinaryFile, u"c:\\big.src c:\\big.out"},
    {"scramble", tavrin::EngineOp::ScrambleFile, u" 12: 34:c:\\test.dat"},
    {"xscramble", tavrin::EngineOp::XScramble, u"c:\\big.txt c:\\big.scr"},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const Mode* mode = nullptr;
    for (const Mode& m : kModes) {
        if (std::strcmp(argv[2], m.name) == 0) mode = &m;
    }
    if (mode == nullptr) return 2;

    tavrin::EngineSettings settings;
    settings.driveCDirectory = argv[1];
    settings.scryptWorkFactor = 10;
    tavrin::ConfigureEncryptionEngine(settings);
    auto engine = tavrin::CreateEncryptionEngine();
    if (!engine) return 3;
    tavrin::EngineArg key = u"192837465";
    if (engine->BinaryInit(key) < 0) return 4;
    if (write(STDOUT_FILENO, "R", 1) != 1) return 5;
    for (;;) {
        tavrin::EngineArg arg = mode->argument;
        if (engine->Call(mode->operation, arg) < 0) return 6;
        if (write(STDOUT_FILENO, ".", 1) != 1) return 5;
    }
}
