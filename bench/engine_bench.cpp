// Google Benchmark program over the engine's operations.
//
//   Init            TextInit / BinaryInit on a fresh instance: the call alone,
//                   which checks and stores the key and derives nothing (the
//                   key alternates so every iteration replaces it).
//   FirstToken      Init and the first EncryptX, which derives the token key
//                   (Argon2id): the cost of the first click after Init.
//   RoundTrip       one click's work after Init: a fresh instance, EncryptX
//                   then DecryptX of the sample text.
//   Scrypt          the age KDF alone (wrapping a file key).
//   File            EncryptBinaryFile / EncryptBinaryFileExpand /
//                   DecryptBinaryFile on drive C: files, whole operations, at
//                   work factor 18 (age's default) and at work factor 10 (the
//                   lowest for new files), where the KDF is a few milliseconds:
//                   the difference is the KDF's share.
//   Stream, Armor   the same work in memory (no file system), to tell the
//                   crypto and armor from the I/O.
//   ChunkAead       the payload's ChaCha20-Poly1305 alone, one thread, 16
//                   chunks of 64 KiB at a time (a batch): libsodium's and
//                   libcrypto's side by side, sealing and opening. The engine
//                   seals and opens its chunks with the faster one.
// Sizes: 1 MiB and 64 MiB; 1 GiB too with TAVRIN_BENCH_LARGE=1.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <tavrin/encryption_engine.h>
#include "age/age_armor.h"
#include "age/age_core.h"
#include "age/age_payload.h"
#include "age/age_scrypt.h"
#include "bench_files.h"

namespace {

using tavrin::EncryptionEngine;
using tavrin::EngineArg;
using Operation = std::int32_t (EncryptionEngine::*)(EngineArg&);
using tavrin::bench::Drive;

// The 64-bit type keeps products such as 1024 * kMiB from being computed in a narrower one.
constexpr std::uint64_t kMiB = 1024 * 1024;
// Two keys for each side let a loop switch keys on every iteration by indexing with n % 2.
const std::u16string kTextKeys[2] = {u"12345678", u"87654321"};
const std::u16string kBinaryKeys[2] = {u"123456789", u"987654321"};
const std::u16string kSampleText = u"This is a test for all to see and hear.";

// Points the engine's drive C: at the benchmark directory and sets the work factor for new files.
// Engines are created without arguments, so a benchmark calls this before it makes one; an earlier
// case may have left another work factor. On refusal std::exit still destroys static objects, so
// the drive directory is removed.
void Configure(int workFactor) {
    tavrin::EngineSettings settings;
    settings.driveCDirectory = Drive().directory();
    settings.scryptWorkFactor = workFactor;
    if (tavrin::ConfigureEncryptionEngine(settings) < 0) {
        std::fprintf(stderr, "engine_bench: work factor %d refused\n", workFactor);
        std::exit(2);
    }
}

// Runs one engine operation through a member pointer. A negative status is a failure and marks the
// benchmark as skipped with the operation and status named. That does not leave the caller's loop,
// so callers must break or return when this gives false.
bool Call(benchmark::State& state, EncryptionEngine& engine, Operation op, EngineArg& arg,
          const char* name) {
    const std::int32_t status = (engine.*op)(arg);
    if (status >= 0) return true;
    state.SkipWithError(
        (std::string(name) + " failed: " + tavrin::EngineStatusName(status)).c_str());
    return false;
}

// Stores a key through an instance that is destroyed on return. The benchmarks then encrypt with
// other, fresh instances, so they rely on the key outliving the one that set it. The key is copied
// first because operations take a modifiable argument.
bool Key(benchmark::State& state, Operation init, const std::u16string& key) {
    auto engine = tavrin::CreateEncryptionEngine();
    EngineArg arg = key;
    return Call(state, *engine, init, arg, "Init");
}

// --- Init and round trips --------------------------------------------------

struct Side {
    Operation init;
    // Points at the first of two keys, so only indexes 0 and 1 are valid.
    const std::u16string* keys;
    Operation encrypt;
    Operation decrypt;
};
// The two sides differ only in these members, which lets one benchmark body serve both text and
// binary.
const Side kText{&EncryptionEngine::TextInit, kTextKeys, &EncryptionEngine::EncryptText,
                 &EncryptionEngine::DecryptText};
const Side kBinary{&EncryptionEngine::BinaryInit, kBinaryKeys, &EncryptionEngine::EncryptBinary,
                   &EncryptionEngine::DecryptBinary};

// Uses keys[0], keys[1], keys[0] and so on, so that no iteration stores the key already in place.
// Creating and destroying the instance happens inside the loop and is timed with the call.
void BM_Init(benchmark::State& state, const Side* side) {
    Configure(18);
    std::size_t n = 0;
    for (auto _ : state) {
        if (!Key(state, side->init, side->keys[n++ % 2])) break;
    }
}

// Changing the key on every iteration keeps a token key derived earlier from being reused, so each
// Encrypt has to derive its own.
void BM_FirstToken(benchmark::State& state, const Side* side) {
    Configure(18);
    std::size_t n = 0;
    for (auto _ : state) {
        if (!Key(state, side->init, side->keys[n++ % 2])) break;
        auto engine = tavrin::CreateEncryptionEngine();
        EngineArg arg = kSampleText;
        if (!Call(state, *engine, side->encrypt, arg, "Encrypt")) break;
    }
}

void BM_RoundTrip(benchmark::State& state, const Side* side) {
    Configure(18);
    // The key is set before the loop, which keeps Init out of the timing.
    if (!Key(state, side->init, side->keys[0])) return;
    for (auto _ : state) {
        auto engine = tavrin::CreateEncryptionEngine();
        EngineArg arg = kSampleText;
        if (!Call(state, *engine, side->encrypt, arg, "Encrypt")) break;
        if (!Call(state, *engine, side->decrypt, arg, "Decrypt")) break;
        // Both operations replace arg with their result: sample text to token, then token back to
        // text. The comparison shows that the pair really worked and did not just report success.
        if (arg != kSampleText) {
            state.SkipWithError("the round trip changed the text");
            break;
        }
    }
}

// --- The KDF alone -----------------------------------------------------------

void BM_Scrypt(benchmark::State& state) {
    // The factor is the base-2 logarithm of scrypt's cost, so the registered 18 means 2^18 =
    // 262144; each step up doubles the work.
    const int workFactor = static_cast<int>(state.range(0));
    std::array<unsigned char, tavrin::age::kFileKeySize> fileKey{};
    std::array<unsigned char, tavrin::age::kScryptSaltSize> salt{};
    const std::string pass = "123456789";
    const std::span<const unsigned char> passphrase(
        reinterpret_cast<const unsigned char*>(pass.data()), pass.size());
    for (auto _ : state) {
        // A new stanza for each iteration keeps results from piling up in one object.
        tavrin::age::Stanza stanza;
        if (tavrin::age::WrapScrypt(fileKey, passphrase, workFactor, salt, stanza) !=
            tavrin::EngineStatus::Ok) {
            state.SkipWithError("WrapScrypt failed");
            break;
        }
        // Marks the result as used, so the compiler cannot drop the work that produced it.
        benchmark::DoNotOptimize(stanza.body.data());
    }
}

// --- The payload's AEAD alone ---------------------------------------------------

constexpr std::size_t kAeadChunk = 64 * 1024;
// One batch is 16 * 65536 = 1048576 plaintext bytes, that is 1 MiB per iteration.
constexpr std::size_t kAeadChunks = 16;
// A sealed chunk is the plaintext followed by its tag, so slots in the sealed buffer lie further
// apart than those in the plain one and the two offsets must not be mixed.
constexpr std::size_t kAeadSealed = kAeadChunk + tavrin::age::kChunkTagSize;

// Chooses which library does the timed work; the setup before the loop uses libsodium in both
// cases.
enum class Aead { Libsodium, Libcrypto };

// Seals (or opens) one batch of chunks per iteration, each under its own
// nonce, as a worker does; the bytes are checked once against the other side.
void BM_ChunkAead(benchmark::State& state, Aead aead, tavrin::age::ChunkDirection direction) {
    using tavrin::age::ChunkNonce;
    std::array<unsigned char, tavrin::age::kChunkKeySize> key{};
    randombytes_buf(key.data(), key.size());
    std::vector<unsigned char> plain(kAeadChunks * kAeadChunk);
    randombytes_buf(plain.data(), plain.size());
    std::vector<unsigned char> sealed(kAeadChunks * kAeadSealed);
    std::vector<unsigned char> opened(plain.size());
    // Built before the loop, so the cost of setting up the cipher is not timed. The libsodium
    // cases build it too, though only the libcrypto branch calls it.
    tavrin::age::ChunkCipher cipher(key, direction);
    // Puts the chunk number into byte 10 and leaves the other bytes zero: chunk 5 gets nonce[10] =
    // 5. One byte is enough for the 16 chunks, and sealing and opening must use the same rule or
    // the tags will not match.
    auto nonceFor = [](std::size_t c) {
        ChunkNonce nonce{};
        nonce[10] = static_cast<unsigned char>(c);
        return nonce;
    };
    // Seals the batch once, untimed, to give the Open cases their input. When libcrypto opens
    // these chunks it is thereby tested against libsodium's output. The Seal cases overwrite the
    // buffer.
    for (std::size_t c = 0; c < kAeadChunks; ++c) {
        unsigned long long length = 0;
        // The null pointers and the zero stand for no additional data and the unused secret nonce.
        // The temporary from nonceFor lives until the call ends, so its data pointer stays valid.
        crypto_aead_chacha20poly1305_ietf_encrypt(&sealed[c * kAeadSealed], &length,
                                                  &plain[c * kAeadChunk], kAeadChunk, nullptr, 0,
                                                  nullptr, nonceFor(c).data(), key.data());
    }
    const bool sealing = direction == tavrin::age::ChunkDirection::Seal;
    // Starts false if the cipher could not be set up. The inner loop then does nothing, and the
    // check after the timed loop reports the failure.
    bool ok = cipher.ready();
    for (auto _ : state) {
        for (std::size_t c = 0; c < kAeadChunks && ok; ++c) {
            const ChunkNonce nonce = nonceFor(c);
            unsigned char* s = &sealed[c * kAeadSealed];
            // The role of p depends on the direction: the input from plain when sealing, the
            // output into opened when opening. Keeping opened apart from plain is what makes the
            // later comparison meaningful.
            unsigned char* p = sealing ? &plain[c * kAeadChunk] : &opened[c * kAeadChunk];
            unsigned long long length = 0;
            if (aead == Aead::Libcrypto) {
                ok = sealing ? cipher.seal(p, kAeadChunk, nonce, s)
                             : cipher.open(s, kAeadSealed, nonce, p);
            } else if (sealing) {
                crypto_aead_chacha20poly1305_ietf_encrypt(s, &length, p, kAeadChunk, nullptr, 0,
                                                          nullptr, nonce.data(), key.data());
            } else {
                // libsodium returns 0 when the tag matches, hence the comparison to get a bool
                // like the one from cipher.open.
                ok = crypto_aead_chacha20poly1305_ietf_decrypt(p, &length, nullptr, s, kAeadSealed,
                                                               nullptr, 0, nonce.data(),
                                                               key.data()) == 0;
            }
        }
        benchmark::DoNotOptimize(sealed.data());
        benchmark::DoNotOptimize(opened.data());
    }
    // Comparing after the loop keeps it out of the timing. Only opening fills the opened buffer,
    // so a sealing run must not be compared.
    if (!ok || (!sealing && opened != plain)) {
        state.SkipWithError("the chunks did not open to the plaintext");
    }
    // Counts plaintext only, without tags, so sealing and opening rates can be compared directly.
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * kAeadChunks * kAeadChunk));
}

// --- Files through the engine ------------------------------------------------

std::string SizeName(std::uint64_t bytes) {
    // Integer division gives the short label: 64 MiB becomes "64M" and 1024 MiB becomes "1G". The
    // label goes into both file names and benchmark names.
    return bytes >= 1024 * kMiB ? std::to_string(bytes / (1024 * kMiB)) + "G"
                                : std::to_string(bytes / kMiB) + "M";
}

// Widens each char to one UTF-16 unit without decoding, which is right for the plain ASCII names
// built here.
std::u16string DrivePath(const std::string& name) {
    return u"c:\\" + std::u16string(name.begin(), name.end());
}

// Describes one file case by value and derives its names. The plain name depends on the size
// alone, so cases of one size share the input that ensureFile wrote once. The encrypted name also
// carries form and work factor, as in "enc-64M-a18.age" for armored and "enc-64M-b10.age" for
// binary, so variants do not collide.
struct FileCase {
    std::uint64_t bytes;
    bool armored;
    int workFactor;
    std::string plainName() const { return "plain-" + SizeName(bytes) + ".dat"; }
    std::string ageName() const {
        return "enc-" + SizeName(bytes) + (armored ? "-a" : "-b") + std::to_string(workFactor) +
               ".age";
    }
};

// Armored output is a separate engine operation, not a flag on the argument.
Operation EncryptOperation(bool armored) {
    return armored ? &EncryptionEngine::EncryptBinaryFileExpand
                   : &EncryptionEngine::EncryptBinaryFile;
}

// Everything that can be prepared, namely settings, key and input file, is done before the loop,
// so the timed part is a fresh instance plus one whole file operation.
void BM_EncryptFile(benchmark::State& state, FileCase c) {
    Configure(c.workFactor);
    if (!Key(state, kBinary.init, kBinary.keys[0])) return;
    if (!Drive().ensureFile(c.plainName(), c.bytes)) {
        state.SkipWithError("cannot write the plaintext file");
        return;
    }
    // The engine takes both paths in one string separated by a space: "c:\plain-1M.dat
    // c:\out.age". The generated names must therefore contain no spaces.
    const std::u16string argument = DrivePath(c.plainName()) + u" " + DrivePath("out.age");
    for (auto _ : state) {
        auto engine = tavrin::CreateEncryptionEngine();
        // A fresh copy for each iteration, because the operation may change its argument.
        EngineArg arg = argument;
        if (!Call(state, *engine, EncryptOperation(c.armored), arg, "Encrypt")) break;
    }
    // Runs after a failed iteration too, since the loop is left with break and not return. With
    // the drive in /dev/shm a leftover file would keep occupying memory.
    Drive().remove("out.age");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}

// Encrypts the input once, untimed, and then times decrypting that same file again and again. The
// encrypted file is made at the case's own work factor, which is what decrypting it has to pay
// for.
void BM_DecryptFile(benchmark::State& state, FileCase c) {
    Configure(c.workFactor);
    if (!Key(state, kBinary.init, kBinary.keys[0])) return;
    if (!Drive().ensureFile(c.plainName(), c.bytes)) {
        state.SkipWithError("cannot write the plaintext file");
        return;
    }
    {
        // The inner scope destroys the encrypting instance before timing starts.
        auto engine = tavrin::CreateEncryptionEngine();
        EngineArg arg = DrivePath(c.plainName()) + u" " + DrivePath(c.ageName());
        if (!Call(state, *engine, EncryptOperation(c.armored), arg, "Encrypt")) return;
    }
    const std::u16string argument = DrivePath(c.ageName()) + u" " + DrivePath("out.dat");
    for (auto _ : state) {
        auto engine = tavrin::CreateEncryptionEngine();
        EngineArg arg = argument;
        if (!Call(state, *engine, &EncryptionEngine::DecryptBinaryFile, arg, "Decrypt")) break;
    }
    Drive().remove("out.dat");
    Drive().remove(c.ageName());
    // Counts plaintext bytes, not the larger encrypted size, so encrypt and decrypt rates share
    // one base.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}

// --- The same work in memory ------------------------------------------------

std::span<const unsigned char> Pass() {
    // Static, because the returned span only points at these characters and would dangle if the
    // string were local to the call.
    static const std::string pass = "123456789";
    return {reinterpret_cast<const unsigned char*>(pass.data()), pass.size()};
}

// The fixed key gives the same bytes on every call and in every run, so timings are taken over
// identical data.
std::vector<unsigned char> RandomBytes(std::uint64_t n) {
    std::vector<unsigned char> bytes(n);
    const unsigned char key[32] = {3};  // the deterministic generator takes 32 key bytes
    randombytes_buf_deterministic(bytes.data(), bytes.size(), key);
    return bytes;
}

// EncryptStream/DecryptStream at work factor 1 into memory: crypto, framing
// and armor, no file system and no KDF to speak of.
// The argument, when given, is the number of workers (default: the engine's).
void BM_EncryptStream(benchmark::State& state, std::uint64_t bytes, bool armored) {
    const std::vector<unsigned char> plain = RandomBytes(bytes);
    tavrin::age::StreamOptions options;
    options.armored = armored;
    options.workFactor = 1;
    // A negative argument leaves options.workers at its default; 0 and above are passed on as they
    // are.
    if (state.range(0) >= 0) options.workers = static_cast<unsigned>(state.range(0));
    tavrin::age::MemorySink out;  // reused: its memory is faulted in once
    // Armor needs about 4/3 of the input for base64 plus one newline per 64 characters, some 1.36
    // times in all. Reserving 1.5 times leaves room, so the buffer need not grow while the clock
    // runs.
    out.bytes().reserve(bytes + bytes / 2);
    for (auto _ : state) {
        // Empties the sink but keeps its capacity, so later iterations write into the memory
        // already reserved.
        out.bytes().clear();
        tavrin::age::MemorySource in(plain);
        if (tavrin::age::EncryptStream(in, out, Pass(), options).status !=
            tavrin::EngineStatus::Ok) {
            state.SkipWithError("EncryptStream failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_DecryptStream(benchmark::State& state, std::uint64_t bytes, bool armored) {
    const std::vector<unsigned char> plain = RandomBytes(bytes);
    tavrin::age::StreamOptions options;
    options.armored = armored;
    options.workFactor = 1;
    if (state.range(0) >= 0) options.workers = static_cast<unsigned>(state.range(0));
    // Seals the data once before the loop, with the same armor and worker settings as the timed
    // decryption.
    tavrin::age::MemorySource in(plain);
    tavrin::age::MemorySink sealed;
    if (tavrin::age::EncryptStream(in, sealed, Pass(), options).status !=
        tavrin::EngineStatus::Ok) {
        state.SkipWithError("EncryptStream failed");
        return;
    }
    tavrin::age::MemorySink out;
    // The plaintext size is known, so no allowance for armor is needed here.
    out.bytes().reserve(bytes);
    for (auto _ : state) {
        out.bytes().clear();
        // A new source starts at the first byte again; the sealed bytes themselves are only read.
        tavrin::age::MemorySource from(sealed.bytes());
        if (tavrin::age::DecryptStream(from, out, Pass(), options).status !=
            tavrin::EngineStatus::Ok) {
            state.SkipWithError("DecryptStream failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The armor alone, single-threaded: bytes in, armored text out, and back.
void BM_ArmorEncode(benchmark::State& state, std::uint64_t bytes) {
    const std::vector<unsigned char> data = RandomBytes(bytes);
    tavrin::age::MemorySink out;
    out.bytes().reserve(bytes + bytes / 2);
    for (auto _ : state) {
        out.bytes().clear();
        tavrin::age::ArmorWriter armor(out, 0);
        // The three steps must run in this order, and || stops at the first failure. Without
        // finish the armored text would be incomplete.
        if (armor.start() != tavrin::EngineStatus::Ok ||
            armor.write(data.data(), data.size()) != tavrin::EngineStatus::Ok ||
            armor.finish() != tavrin::EngineStatus::Ok) {
            state.SkipWithError("ArmorWriter failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ArmorDecode(benchmark::State& state, std::uint64_t bytes) {
    const std::vector<unsigned char> data = RandomBytes(bytes);
    tavrin::age::MemorySink armored;
    {
        // The text to decode is produced once, untimed, and the writer is gone before the reading
        // starts.
        tavrin::age::ArmorWriter armor(armored, 0);
        if (armor.start() != tavrin::EngineStatus::Ok ||
            armor.write(data.data(), data.size()) != tavrin::EngineStatus::Ok ||
            armor.finish() != tavrin::EngineStatus::Ok) {
            state.SkipWithError("ArmorWriter failed");
            return;
        }
    }
    // The 64 spare bytes keep the requested length above zero after all the data has arrived. A
    // result of 0 bytes then means the end of the input and not a full buffer, and surplus output
    // would show in the total.
    std::vector<unsigned char> back(bytes + 64);
    for (auto _ : state) {
        tavrin::age::MemorySource in(armored.bytes());
        tavrin::age::BufferedSource raw(in, 256 * 1024);
        tavrin::age::ArmorReader reader(raw);
        std::size_t total = 0;
        while (true) {
            // Asks for at most 64 KiB at a time and never more than the room left. A read may
            // return less, so the position advances by what was delivered.
            const tavrin::age::ReadResult r = reader.read(
                back.data() + total, std::min<std::size_t>(64 * 1024, back.size() - total));
            if (r.status != tavrin::EngineStatus::Ok) {
                state.SkipWithError("ArmorReader failed");
                break;
            }
            if (r.bytes == 0) break;
            total += r.bytes;
        }
        // Checks the length only, which costs next to nothing inside the timed loop.
        if (total != bytes) {
            state.SkipWithError("the armor did not give the bytes back");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Builds the list of cases and runs none of them. Cases that go through the engine or a stream use
// real time, because work done on other threads would not show in the main thread's CPU time. The
// slashes in the names let a filter pick a group, for instance "EncryptFile/armored/64M/wf18".
void RegisterAll() {
    using benchmark::RegisterBenchmark;
    // The pointers kept by the registered cases refer to namespace-scope constants, which are
    // still there when the cases run later.
    for (const auto& [name, side] : {std::pair{"Text", &kText}, std::pair{"Binary", &kBinary}}) {
        RegisterBenchmark((std::string("Init/") + name).c_str(), BM_Init, side)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        RegisterBenchmark((std::string("FirstToken/") + name).c_str(), BM_FirstToken, side)
            ->MinTime(2.0)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        RegisterBenchmark((std::string("RoundTrip/") + name).c_str(), BM_RoundTrip, side)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    for (const auto& [name, aead] :
         {std::pair{"libsodium", Aead::Libsodium}, std::pair{"libcrypto", Aead::Libcrypto}}) {
        for (const auto& [verb, direction] :
             {std::pair{"Seal", tavrin::age::ChunkDirection::Seal},
              std::pair{"Open", tavrin::age::ChunkDirection::Open}}) {
            RegisterBenchmark((std::string("ChunkAead/") + verb + "/" + name).c_str(), BM_ChunkAead,
                              aead, direction)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
    }
    // The KDF-bound cases take most of a second each: run them for a few
    // seconds so the figure is a mean of several.
    RegisterBenchmark("Scrypt", BM_Scrypt)
        ->Arg(18)
        ->MinTime(3.0)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    std::vector<std::uint64_t> sizes{kMiB, 64 * kMiB};
    // The 1 GiB size joins the same loop, so it gets every form and work factor as well.
    if (tavrin::bench::LargeCasesWanted()) sizes.push_back(1024 * kMiB);
    for (std::uint64_t bytes : sizes) {
        for (bool armored : {false, true}) {
            const std::string form = armored ? "armored" : "binary";
            const std::string size = SizeName(bytes);
            for (int workFactor : {18, 10}) {
                // Passed by value into the registration, since this variable is gone by the time
                // the case runs.
                const FileCase c{bytes, armored, workFactor};
                const std::string tail = form + "/" + size + "/wf" + std::to_string(workFactor);
                for (const auto& [label, fn] : {std::pair{"EncryptFile/", &BM_EncryptFile},
                                                std::pair{"DecryptFile/", &BM_DecryptFile}}) {
                    auto* b = RegisterBenchmark((std::string(label) + tail).c_str(), fn, c)
                                  ->Unit(benchmark::kMillisecond)
                                  ->UseRealTime();
                    // The largest size gets a fixed three iterations to bound its running time.
                    // Google Benchmark does not accept Iterations and MinTime on the same case, so
                    // the two branches must stay exclusive.
                    if (bytes > 64 * kMiB) {
                        b->Iterations(3);
                    } else if (workFactor == 18) {
                        b->MinTime(3.0);
                    }
                }
            }
            // Workers: -1 is the engine's default (from the CPUs allowed), 0 runs
            // every step on one thread; 1, 2 and 8 at 64 MiB show the scaling.
            const std::vector<std::int64_t> workers =
                bytes == 64 * kMiB ? std::vector<std::int64_t>{-1, 0, 1, 2, 8}
                                   : std::vector<std::int64_t>{-1};
            // Both functions have the same signature, so one loop registers both and the label is
            // chosen by comparing pointers.
            for (auto* fn : {&BM_EncryptStream, &BM_DecryptStream}) {
                const char* label = fn == &BM_EncryptStream ? "EncryptStream/" : "DecryptStream/";
                auto* b = RegisterBenchmark((label + form + "/" + size).c_str(), fn, bytes, armored)
                              ->ArgName("workers")
                              ->Unit(benchmark::kMillisecond)
                              ->UseRealTime();
                // Each Arg adds a separate case, which the benchmark function reads back through
                // state.range(0).
                for (std::int64_t w : workers) b->Arg(w);
            }
        }
    }
    // These run on the calling thread alone, so the default CPU time describes them well enough.
    RegisterBenchmark("ArmorEncode/64M", BM_ArmorEncode, 64 * kMiB)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("ArmorDecode/64M", BM_ArmorDecode, 64 * kMiB)->Unit(benchmark::kMillisecond);
}

}  // namespace

// sodium_init comes first because the benchmarks call libsodium directly. Cases must be registered
// before RunSpecifiedBenchmarks, which picks among them by the flags that Initialize has parsed.
// The drive directory is created only when a case first asks for it, and goes away after main
// returns.
int main(int argc, char** argv) {
    // Only a negative result is a failure; 1 means the library was already initialised.
    if (sodium_init() < 0) return 1;
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
