// A program outside the project that uses the installed engine SDK: checks the
// library's version against the headers', keys both sides, runs the text and
// the binary round trip, an age file in memory through the C++ age API, and
// prints each status.
// Exits 0 only when every round trip gives back the original text.
#include <tavrin/age_cxx.h>
#include <tavrin/encryption_engine.h>
#include <tavrin/engine_status.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Programs written with the C++ status names of earlier releases still build
// (with a deprecation warning), the old names meaning what the C names mean.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
static_assert(tavrin::EngineStatus::NoMatchingStanza == tavrin::EngineStatus::WrongPassphrase);
static_assert(tavrin::EngineStatus::HeaderMacMismatch == tavrin::EngineStatus::HeaderMac);
static_assert(tavrin::EngineStatus::PayloadTampered == tavrin::EngineStatus::PayloadAltered);
static_assert(tavrin::EngineStatus::PayloadTruncated == tavrin::EngineStatus::Truncated);
static_assert(tavrin::EngineStatus::IoError == tavrin::EngineStatus::Io);
#pragma GCC diagnostic pop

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

// An armored age file made and opened in memory with a passphrase.
bool AgeRoundTrip() {
    const std::string plain = "age through the C++ API";
    tavrin::age::Recipients to;
    tavrin::age::Identities ids;
    std::vector<unsigned char> file;
    std::vector<unsigned char> back;
    const bool made =
        Report("age recipients", tavrin::ToInt(to.addPassphrase("consumer pass", 10))) &&
        Report("age identities", tavrin::ToInt(ids.addPassphrase("consumer pass"))) &&
        Report("age encrypt",
               tavrin::ToInt(tavrin::age::EncryptMemory(
                   to, tavrin::age::Format::Armored,
                   {reinterpret_cast<const unsigned char*>(plain.data()), plain.size()}, file))) &&
        Report("age decrypt", tavrin::ToInt(tavrin::age::DecryptMemory(ids, file, back)));
    if (!made) std::printf("%s\n", tavrin::age::LastError().c_str());
    const bool same = made && std::string(back.begin(), back.end()) == plain;
    std::printf("age round trip: %s\n", same ? "same text" : "FAILED");
    return same;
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
    const bool age = AgeRoundTrip();
    return text && binary && age ? EXIT_SUCCESS : EXIT_FAILURE;
}
