// Builds the fuzz targets' corpus directories at run time: the public age test
// vectors (their header lines removed) and age files, tokens and arguments the
// engine makes. Usage: fuzz_corpus OUT_DIR [TESTKIT_AGE_DIR]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>

#include "age/age_bech32.h"
#include "age/age_core.h"
#include "age/age_header.h"
#include "age/age_key_files.h"
#include "age/age_mlkem768x25519.h"
#include "age/age_tag.h"
#include "age/age_x25519.h"
#include "component/key_store.h"
#include "component/token_codec.h"
#include "crypto/hpke.h"
#include "fuzz_input.h"
#include "ssh_seeds.h"

namespace fs = std::filesystem;
using namespace tavrin;

namespace {

// Counts calls to Put rather than distinct files, so a name written twice counts twice; main
// prints it at the end.
int gWritten = 0;

// Creates the directory on first use, so a target's directory exists only once it has a seed.
// Binary mode keeps the bytes exact, and truncation lets a later seed of the same name replace the
// earlier one.
void Put(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
    ++gWritten;
}

// A file that cannot be opened reads as an empty string; main then finds no empty line in it and
// skips it.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Encrypts in memory, from a span over the caller's string into a sink, and gives an empty string
// when the engine reports anything but Ok.
std::string AgeFile(const std::string& plain, bool armored) {
    age::MemorySource source(
        std::span(reinterpret_cast<const unsigned char*>(plain.data()), plain.size()));
    age::MemorySink sink;
    age::StreamOptions options;
    options.armored = armored;
    // The lowest factor new files may have (kMinScryptWorkFactor): its scrypt table is 1024 << 10
    // bytes, 1 MiB, against 256 MiB at the default of 18.
    options.workFactor = 10;
    // Spelled as single characters so that the passphrase is exactly 8 bytes; a string literal
    // would add its terminating zero to the array.
    static const unsigned char kKey[] = {'1', '2', '3', '4', '5', '6', '7', '8'};
    if (age::EncryptStream(source, sink, kKey, options).status != EngineStatus::Ok) return {};
    return std::string(sink.bytes().begin(), sink.bytes().end());
}

// The vector's identity lines: each key alone for the Bech32 target, all of
// them as one identity file for the key-file target.
void PutKeySeeds(const fs::path& bech32Dir, const fs::path& keyFileDir, const std::string& name,
                 const std::string& headLines) {
    static constexpr std::string_view kIdentity = "identity: ";
    std::string identityFile;
    // Each pass takes one line: the key runs from after the prefix to the newline. With the prefix
    // at 40 and the newline at 114, the key is the 64 characters from 50. This relies on every
    // line ending in a newline, which main ensures by passing the head with its last one.
    for (std::size_t at = 0; (at = headLines.find(kIdentity, at)) != std::string::npos;) {
        const std::size_t end = headLines.find('\n', at);
        const std::string key =
            headLines.substr(at + kIdentity.size(), end - at - kIdentity.size());
        // The offset within the head keeps the names of several keys from one vector apart.
        Put(bech32Dir, name + "-" + std::to_string(at), key);
        identityFile += "# from " + name + "\n" + key + "\n";
        // Resumes at the newline, past the key just taken, so the same line is not found again.
        at = end;
    }
    // A vector without identity lines gets no key file seed.
    if (!identityFile.empty()) Put(keyFileDir, name, identityFile);
}

// A binary vector's header after its version line, through the MAC line.
void PutStanzaSeed(const fs::path& dir, const std::string& name, const std::string& file) {
    const std::string version = std::string(age::kVersionLine) + "\n";
    // Armored vectors and those with another version line stop here, since their header cannot be
    // cut out as plain text.
    if (file.compare(0, version.size(), version) != 0) return;
    // The search starts on the version line's own newline, so a header with no stanza at all,
    // where the MAC line follows directly, is still found.
    const std::size_t mac = file.find("\n---", version.size() - 1);
    if (mac == std::string::npos) return;
    const std::size_t end = file.find('\n', mac + 1);
    // The length counts from after the version line and includes the MAC line's newline. With a
    // 22-byte version line and that newline at 100, it is 79 bytes, offsets 22 to 100. Without a
    // closing newline the rest of the file is taken.
    Put(dir, name,
        file.substr(version.size(), end == std::string::npos ? end : end + 1 - version.size()));
}

// Puts the form in the first byte and the input itself after it, the layout shared by all seeds of
// this target.
std::string PostQuantumSeed(fuzz::PostQuantumInput form, const std::string& rest) {
    return std::string(1, static_cast<char>(form)) + rest;
}

// The post-quantum target's seeds: the hybrid vectors' stanzas and encs, and
// recipients of each HPKE type.
void PutPostQuantumSeeds(const fs::path& dir, const fs::path& stanzaDir) {
    // Reads back what PutStanzaSeed wrote, so it must run after the vector loop. The files keep
    // their vectors' names, which is what the filter on "hybrid" relies on.
    for (const auto& entry : fs::directory_iterator(stanzaDir)) {
        const std::string name = entry.path().filename().string();
        if (name.find("hybrid") == std::string::npos) continue;
        const std::string stanzas = Read(entry.path());
        Put(dir, "stanzas-" + name, PostQuantumSeed(fuzz::PostQuantumInput::Stanzas, stanzas));
        const std::size_t at = stanzas.find("-> mlkem768x25519 ");
        if (at == std::string::npos) continue;
        // 18 is the length of the searched text "-> mlkem768x25519 ", so start is the first
        // character of the stanza's argument.
        const std::size_t start = at + 18, end = stanzas.find('\n', start);
        // Sized for the longest possible result; only the first *n bytes, the decoded length, go
        // into the seed. An argument that does not decode leaves just the stanzas seed.
        std::vector<unsigned char> enc(age::base64::DecodedMaxSize(end - start));
        const auto n = age::base64::Decode(std::string_view(stanzas).substr(start, end - start),
                                           enc.data(), age::base64::Padding::None);
        if (n) {
            Put(dir, "enc-" + name,
                PostQuantumSeed(fuzz::PostQuantumInput::Enc,
                                std::string(enc.begin(), enc.begin() + static_cast<long>(*n))));
        }
    }
    std::unique_ptr<age::HybridIdentity> hybrid;
    if (age::HybridIdentity::Generate(hybrid) == EngineStatus::Ok) {
        Put(dir, "recipient-hybrid",
            PostQuantumSeed(fuzz::PostQuantumInput::Recipient, hybrid->recipient()->text()));
    }
    // A fixed scalar, first byte 7 and the rest zero, so this recipient is the same in every run.
    const std::array<unsigned char, 32> scalar = {7};
    std::vector<unsigned char> point;
    if (crypto::hpke::PublicKeyOf(crypto::hpke::Kem::P256, scalar, point)) {
        // Turns the uncompressed point (a tag byte, 32 bytes of X, 32 of Y) into the compressed
        // form: tag and X are kept, and the tag becomes 0x02 for an even Y or 0x03 for an odd one,
        // read from the last byte of Y.
        std::vector<unsigned char> compressed(point.begin(), point.begin() + 33);
        compressed[0] = static_cast<unsigned char>(0x02 | (point.back() & 1));
        Put(dir, "recipient-tag",
            PostQuantumSeed(fuzz::PostQuantumInput::Recipient,
                            age::bech32::Encode(age::kTagRecipientPrefix, compressed)));
    }
}

}  // namespace

// Returns 2 for a missing argument and 1 when keying, sealing a token or generating an identity
// fails. Missing test vectors only cause a message, and the engine's own seeds are still written.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: fuzz_corpus OUT_DIR [TESTKIT_AGE_DIR]\n";
        return 2;
    }
    const fs::path out = argv[1];
    const fs::path testkit = argc > 2 ? fs::path(argv[2]) : fs::path(TAVRIN_AGE_TESTKIT);
    const fs::path ageDir = out / "age_decrypt", tokenDir = out / "tokens",
                   argDir = out / "arguments", bech32Dir = out / "bech32",
                   keyFileDir = out / "key_files", stanzaDir = out / "recipient_stanzas";

    // Test vectors: a few header lines, an empty line, then the age file.
    int vectors = 0;
    if (fs::is_directory(testkit)) {
        for (const auto& entry : fs::directory_iterator(testkit)) {
            const std::string text = Read(entry.path());
            const auto split = text.find("\n\n");
            if (split == std::string::npos) continue;
            const std::string name = entry.path().filename().string();
            // Skips both newlines of the separator, so the seed starts at the age file's first
            // byte.
            Put(ageDir, "vector-" + name, text.substr(split + 2));
            // Keeps the first of the two newlines, because PutKeySeeds needs one after the last
            // head line.
            PutKeySeeds(bech32Dir, keyFileDir, name, text.substr(0, split + 1));
            PutStanzaSeed(stanzaDir, name, text.substr(split + 2));
            ++vectors;
        }
    }
    if (vectors == 0) std::cerr << "fuzz_corpus: no test vectors in " << testkit << "\n";
    if (fs::is_directory(stanzaDir)) PutPostQuantumSeeds(out / "post_quantum", stanzaDir);
    // SSH keys for their own targets and, through the key types' table, the key files'.
    for (const auto& [name, bytes] : fuzz::SshKeyFileSeeds()) {
        Put(out / "ssh_key_files", name, bytes);
        Put(keyFileDir, "ssh-" + name, bytes);
    }
    for (const auto& [name, bytes] : fuzz::SshPublicKeySeeds()) {
        Put(out / "ssh_public_keys", name, bytes);
        Put(keyFileDir, "ssh-line-" + name, bytes);
    }

    // Covers an empty payload, a single byte, a short one and one of two chunks: age cuts
    // plaintext into 65536-byte chunks, so 70000 leaves 4464 for the second.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{70000}}) {
        const std::string plain(size, 'p');
        Put(ageDir, "engine-binary-" + std::to_string(size), AgeFile(plain, false));
        Put(ageDir, "engine-armored-" + std::to_string(size), AgeFile(plain, true));
    }

    KeyStore& keys = KeyStore::Process();
    // Both sides must be keyed before EncryptToken can seal for them. Key returns before the run
    // key is derived, so the first token of each side waits for it.
    if (keys.Key(EngineSide::Text, fuzz::kTextKey) != EngineStatus::Ok ||
        keys.Key(EngineSide::Binary, fuzz::kBinaryKey) != EngineStatus::Ok) {
        std::cerr << "fuzz_corpus: keying failed\n";
        return 1;
    }
    int n = 0;
    for (const std::string& plain :
         {std::string(), std::string("a"), std::string("Hello, world"), std::string(300, 'z')}) {
        for (EngineSide side : {EngineSide::Text, EngineSide::Binary}) {
            std::u16string token;
            if (EncryptToken(keys, side, plain, token) != EngineStatus::Ok) return 1;
            const bool binary = side == EngineSide::Binary;
            const std::string flag(1, static_cast<char>(binary ? fuzz::kTokenBinarySide : 0));
            // The same side flag with the bytewise bit added, telling the target that one byte per
            // character follows instead of UTF-16.
            const std::string bytewise(
                1, static_cast<char>((binary ? fuzz::kTokenBinarySide : 0) | fuzz::kTokenBytewise));
            // Cuts each UTF-16 unit to one byte, which loses nothing as long as the token is
            // ASCII.
            std::string narrow(token.begin(), token.end());
            Put(tokenDir, "token-" + std::to_string(n), flag + fuzz::ToUtf16LeBytes(token));
            Put(tokenDir, "token-bytes-" + std::to_string(n), bytewise + narrow);
            // The decrypting operation of the side gets the same token.
            const char op = binary ? 8 : 10;
            // The number advances only here, so the three seeds of one token share it. Four texts
            // on two sides use 0 to 7.
            Put(argDir, "token-" + std::to_string(n++),
                std::string(1, op) + fuzz::ToUtf16LeBytes(token));
        }
    }

    // The number is the operation byte put before the argument. 8 and 10 are absent because the
    // token loop above writes their seeds. The last rows hold awkward cases, such as one file as
    // both source and target, or a path on another drive.
    const std::pair<int, std::u16string> arguments[] = {
        {0, u"c:\\test.age c:\\out.bin"},
        {1, u"c:\\test.txt c:\\out.age"},
        {2, u"c:\\test.enc"},
        {3, u"c:\\test.txt"},
        {4, u"c:\\test.txt c:\\out.bxp"},
        {5, u"c:\\test.txt c:\\out.txp"},
        {6, u"c:\\test.enc c:\\out.tdc"},
        {7, u"c:\\test.age c:\\out.bdc"},
        {9, u"Hello"},
        {11, u"Hello"},
        {12, u"12345678"},
        {13, u"123456789"},
        {14, u" 12: 34:c:\\test.dat"},
        {14, u"-5:-7:c:\\test.dat"},
        {15, u"c:\\test.txt c:\\test.scr"},
        {16, u""},
        {0, u"c:\\fifo c:\\out.bin"},
        {1, u"c:\\out.txt c:\\dir"},
        {15, u"c:\\test.txt c:\\test.txt"},
        {3, u"d:\\..\\x"},
    };
    for (const auto& [op, text] : arguments) {
        // Continues the token numbering, so these 20 seeds are argument-8 to argument-27.
        Put(argDir, "argument-" + std::to_string(n++),
            std::string(1, static_cast<char>(op)) + fuzz::ToUtf16LeBytes(text));
    }
    // Keys and key files the engine writes.
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<age::X25519Identity> identity;
        if (age::X25519Identity::Generate(identity) != EngineStatus::Ok) return 1;
        const SecureBuffer file = age::FormatIdentityFile(*identity, age::CreationTime());
        // Built from pointer and length, since the buffer is not a C string.
        const std::string text(reinterpret_cast<const char*>(file.data()), file.size());
        Put(keyFileDir, "generated-" + std::to_string(i), text);
        // With a newline this is a one-line recipients file; the Bech32 target below gets the bare
        // text.
        Put(keyFileDir, "recipients-" + std::to_string(i), identity->recipient()->text() + "\n");
        Put(bech32Dir, "recipient-" + std::to_string(i), identity->recipient()->text());
    }
    // A plugin's side of both conversations, and what breaks them.
    const std::string pluginSeeds[] = {
        "-> recipient-stanza 0 X25519 CJM36AHmTbdHSuOQL+NESqyVQE75f2e610iRdLPEN20\n"
        "C3ZAeY64NXS4QFrksLm3EGz+uPRyI0eQsWw7LWbbYig\n-> done\n\n",
        "-> msg\ndG91Y2ggaXQ\n-> request-secret\nUElO\n-> confirm WWVz Tm8\nc3VyZT8\n",
        "-> file-key 0\nAAAAAAAAAAAAAAAAAAAAAA\n-> error internal\nbm8gdG9rZW4\n-> done\n\n",
        "-> ok\n" + std::string(64, 'A') + "\n\n-> unsupported\n\n",
    };
    for (std::size_t i = 0; i < std::size(pluginSeeds); ++i) {
        Put(out / "plugin_messages", "conversation-" + std::to_string(i), pluginSeeds[i]);
    }
    // The count is printed before the copy below, so the copied age files are not in it.
    std::cout << "fuzz_corpus: " << gWritten << " files (" << vectors << " test vectors) in " << out
              << "\n";
    // The library's readers are fuzzed on the same age files.
    fs::copy(ageDir, out / "age_library", fs::copy_options::recursive);
    return 0;
}
