// A program outside the project that uses the installed engine SDK: checks the
// library's version against the headers', keys both sides, runs the text and
// the binary round trip, and prints each status.
// Exits 0 only when both round trips give back the original text.
#include <tavrin/encryption_engine.h>
#include <tavrin/engine_status.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

bool Report(const char* operation, std::int32_t status) {
    std::printf("%-14s %4d %s\n", operation, static_cast<int>(status),
                tavrin::EngineStatusName(status));
    return tavrin::Succeeded(status);
}

using Operation = std::int32_t (tavrin::EncryptionEngine::*)(tavrin::EngineArg&);

// Keys one side, then encrypts and decrypts `plain` on one instance.
bool RoundTrip(tavrin::EncryptionEngine& engine, const char* side, Operation init,
               const std::u16string& key, Operation encrypt, Operation decrypt,
               const std::u16string& plain) {
    tavrin::EngineArg arg = key;
    if (!Report((std::string(side) + "Init").c_str(), (engine.*init)(arg))) return false;
    arg = plain;
    if (!Report((std::string("Encrypt") + side).c_str(), (engine.*encrypt)(arg))) return false;
    if (arg == plain) {
        std::printf("Encrypt%s left the text unchanged\n", side);
        return false;
    }
    if (!Report((std::string("Decrypt") + side).c_str(), (engine.*decrypt)(arg))) return false;
    std::printf("%s round trip: \"%s\"\n", side, Narrow(arg).c_str());
    return arg == plain;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DRIVE_C_DIRECTORY\n", argv[0]);
        return 2;
    }
    // Built against headers 1.N, it needs a library 1.M with M >= N.
    const tavrin::EngineVersion library = tavrin::EngineLibraryVersion();
    std::printf("headers %s, library %s\n", TAVRIN_ENGINE_VERSION_STRING, library.text);
    if (library.major != TAVRIN_ENGINE_VERSION_MAJOR ||
        library.minor < TAVRIN_ENGINE_VERSION_MINOR) {
        std::fprintf(stderr, "the library is older than the headers\n");
        return 1;
    }

    tavrin::EngineSettings settings;
    settings.driveCDirectory = argv[1];
    if (!Report("Configure", tavrin::ConfigureEncryptionEngine(settings))) return 1;

    auto engine = tavrin::CreateEncryptionEngine();
    if (!engine) {
        std::fprintf(stderr, "no engine instance\n");
        return 1;
    }
    using E = tavrin::EncryptionEngine;
    const bool text = RoundTrip(*engine, "Text", &E::TextInit, u"20480731", &E::EncryptText,
                                &E::DecryptText, u"This is a test for all to see and hear.");
    const bool binary = RoundTrip(*engine, "Binary", &E::BinaryInit, u"904817263",
                                  &E::EncryptBinary, &E::DecryptBinary, u"This is a test.");
    tavrin::EngineArg none;
    Report("Shutdown", engine->Shutdown(none));
    return text && binary ? EXIT_SUCCESS : EXIT_FAILURE;
}
