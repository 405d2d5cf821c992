// The streaming API's throughput memory to memory, against libsodium's
// ChaCha20-Poly1305 over the same 64 KiB chunks, in the same run: every
// thread encrypts (push form, into a sink that drops the bytes) and decrypts
// (pull form, from a file in memory) its own stream; libsodium seals as many
// bytes per thread in chunks. Figures in MiB/s for all the threads together.
//   stream_throughput [--mib-per-thread N] [--threads N] [--rounds N]
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <tavrin/age_cxx.h>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;
// Sodium seals pieces of this size, so its figure covers the same 64 KiB chunks as the streams.
// kWrite must stay a multiple of it, because Sodium walks the shared piece chunk by chunk and
// wraps at its end.
constexpr std::size_t kChunk = 64 * 1024;
// One MiB is both the size of a single write to the Encryptor and the buffer handed to each
// Decryptor read. Since totals are whole MiB, the write loop ends exactly on the total.
constexpr std::size_t kWrite = 1 << 20;

struct Options {
    std::size_t mibPerThread = 256;
    // hardware_concurrency may return 0 when the count is unknown; the max keeps the default at
    // one thread or more.
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    int rounds = 3;
};

// Runs body(thread) on every thread at once; the seconds it took.
template <typename Body>
double OnAllThreads(unsigned threads, Body body) {
    // The clock covers starting and joining the threads as well as the work, so the time is that
    // of the slowest thread. Each thread gets its own copy of body, but what a lambda captured by
    // reference is still shared between them.
    std::vector<std::thread> running;
    const auto start = Clock::now();
    for (unsigned t = 0; t < threads; ++t) running.emplace_back(body, t);
    for (auto& thread : running) thread.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Pushes the same piece over and over until total bytes are written; 256 MiB means 256 writes.
// With keep set, the sink gathers the encrypted file; with null it drops the output, so the timed
// runs don't pay for a growing vector.
bool Encrypt(const tavrin::age::Recipients& to, const Bytes& piece, std::size_t total,
             Bytes* keep) {
    const tavrin::age::Sink sink = [keep](std::span<const unsigned char> data) {
        if (keep != nullptr) keep->insert(keep->end(), data.begin(), data.end());
        return tavrin::EngineStatus::Ok;
    };
    tavrin::age::Encryptor e;
    bool ok = e.start(to, tavrin::age::Format::Binary, sink) == tavrin::EngineStatus::Ok;
    for (std::size_t done = 0; ok && done < total; done += piece.size()) {
        ok = e.write(piece) == tavrin::EngineStatus::Ok;
    }
    // The stream is finished only after every write succeeded; a failed start or write skips both
    // the remaining writes and finish.
    return ok && e.finish() == tavrin::EngineStatus::Ok;
}

// Only the statuses are checked: each read overwrites the same output buffer and the plaintext is
// not compared with the piece. The file is read and never changed, so all threads can share it,
// each call keeping its own position.
bool Decrypt(const tavrin::age::Identities& ids, const Bytes& file) {
    std::size_t at = 0;
    const tavrin::age::Source source = [&](std::span<unsigned char> buffer, std::size_t& n) {
        // Once at reaches the end of the file this gives 0, which tells the Decryptor that the
        // input is over.
        n = std::min(buffer.size(), file.size() - at);
        std::memcpy(buffer.data(), file.data() + at, n);
        at += n;
        return tavrin::EngineStatus::Ok;
    };
    tavrin::age::Decryptor d;
    if (d.open(ids, source) != tavrin::EngineStatus::Ok) return false;
    Bytes out(kWrite);
    // Starts at 1 only to enter the loop; each read replaces it with the count it delivered, and 0
    // ends the stream.
    std::size_t n = 1;
    while (n > 0) {
        if (d.read(out, n) != tavrin::EngineStatus::Ok) return false;
    }
    return true;
}

// The baseline: one key per call, no associated data, and one output buffer reused for each chunk,
// with room for the chunk and its tag.
void Sodium(const Bytes& piece, std::size_t total) {
    unsigned char key[crypto_aead_chacha20poly1305_IETF_KEYBYTES];
    unsigned char nonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES] = {};
    randombytes_buf(key, sizeof key);
    Bytes sealed(kChunk + crypto_aead_chacha20poly1305_IETF_ABYTES);
    for (std::size_t done = 0; done < total; done += kChunk) {
        ++nonce[0];
        unsigned long long len = 0;
        // The offset wraps within the piece: at done = 17 * 64 KiB, a 1 MiB piece gives 64 KiB,
        // its second chunk.
        crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &len,
                                                  piece.data() + done % piece.size(), kChunk,
                                                  nullptr, 0, nullptr, nonce, key);
    }
}

Options Parse(int argc, char** argv) {
    Options o;
    // Arguments are taken in pairs, so a last flag without a value is ignored: "--threads 4
    // --rounds" sets four threads and leaves three rounds. An unknown flag is skipped together
    // with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (flag == "--mib-per-thread") o.mibPerThread = static_cast<std::size_t>(value);
        if (flag == "--threads") o.threads = static_cast<unsigned>(value);
        if (flag == "--rounds") o.rounds = static_cast<int>(value);
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 1;
    const Options o = Parse(argc, argv);
    const std::size_t total = o.mibPerThread << 20;
    Bytes piece(kWrite);
    randombytes_buf(piece.data(), piece.size());
    tavrin::age::Recipients to;
    tavrin::age::Identities ids;
    char identity[TAVRIN_AGE_X25519_IDENTITY_SIZE], recipient[TAVRIN_AGE_X25519_RECIPIENT_SIZE];
    if (tavrin_age_x25519_generate(identity, recipient) != TAVRIN_OK ||
        to.add(recipient) != tavrin::EngineStatus::Ok ||
        ids.add(identity) != tavrin::EngineStatus::Ok) {
        return 1;
    }
    // The encrypted file is made once, before any timing, and serves as the input of every
    // decryption.
    Bytes file;
    if (!Encrypt(to, piece, total, &file)) return 1;
    // The work of all threads together: 256 MiB on 8 threads is 2048 MiB, so a round of 2 s counts
    // as 1024 MiB/s.
    const double mib = static_cast<double>(o.mibPerThread) * o.threads;
    std::printf("threads %u, %zu MiB per thread, best of %d rounds (MiB/s, all threads)\n",
                o.threads, o.mibPerThread, o.rounds);
    double best[3] = {0, 0, 0};
    for (int round = 0; round < o.rounds; ++round) {
        bool ok = true;
        const double enc =
            OnAllThreads(o.threads, [&](unsigned) { ok &= Encrypt(to, piece, total, nullptr); });
        const double dec = OnAllThreads(o.threads, [&](unsigned) { ok &= Decrypt(ids, file); });
        const double na = OnAllThreads(o.threads, [&](unsigned) { Sodium(piece, total); });
        if (!ok) return 1;
        // Each figure keeps its own best, so the three may come from different rounds.
        best[0] = std::max(best[0], mib / enc);
        best[1] = std::max(best[1], mib / dec);
        best[2] = std::max(best[2], mib / na);
    }
    std::printf("libsodium ChaCha20-Poly1305  %8.0f\n", best[2]);
    std::printf("stream encrypt (push)        %8.0f  %5.0f %% of libsodium\n", best[0],
                100 * best[0] / best[2]);
    std::printf("stream decrypt (pull)        %8.0f  %5.0f %% of libsodium\n", best[1],
                100 * best[1] / best[2]);
    return 0;
}
