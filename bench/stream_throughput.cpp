// The streaming API's throughput memory to memory, against the cipher its
// payload runs on, libcrypto's ChaCha20-Poly1305, sealing and opening the same
// 64 KiB chunks in the same run (libsodium's is shown beside it): every
// thread encrypts (push form, into a sink that drops the bytes) and decrypts
// (pull form, from a file in memory) its own stream, binary and armored, and
// the baselines seal and open as many bytes per thread in chunks. All take
// turns in an order that rotates from round to round; figures are the medians
// in MiB/s of plaintext for all the threads together.
//   stream_throughput [--mib-per-thread N] [--threads N] [--rounds N]
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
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

constexpr std::size_t kTag = 16;

struct Options {
    std::size_t mibPerThread = 256;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    int rounds = 5;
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

bool Encrypt(const tavrin::age::Recipients& to, tavrin::age::Format format, const Bytes& piece,
             std::size_t total, Bytes* keep) {
    const tavrin::age::Sink sink = [keep](std::span<const unsigned char> data) {
        if (keep != nullptr) keep->insert(keep->end(), data.begin(), data.end());
        return tavrin::EngineStatus::Ok;
    };
    tavrin::age::Encryptor e;
    bool ok = e.start(to, format, sink) == tavrin::EngineStatus::Ok;
    for (std::size_t done = 0; ok && done < total; done += piece.size()) {
        ok = e.write(piece) == tavrin::EngineStatus::Ok;
    }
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

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// One chunk through libcrypto's ChaCha20-Poly1305 as the payload uses it: a
// nonce of its own, the tag after the bytes. false when libcrypto fails or
// (opening) the tag does not verify.
bool CryptoChunk(EVP_CIPHER_CTX* ctx, bool seal, const unsigned char key[32],
                 const unsigned char nonce[12], const unsigned char* in, unsigned char* out) {
    int n = 0;
    if (EVP_CipherInit_ex(ctx, nullptr, nullptr, key, nonce, seal ? 1 : 0) != 1) return false;
    unsigned char* tag = out + kChunk;
    if (!seal && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, kTag,
                                     const_cast<unsigned char*>(in + kChunk)) != 1) {
        return false;
    }
    if (EVP_CipherUpdate(ctx, out, &n, in, static_cast<int>(kChunk)) != 1) return false;
    if (EVP_CipherFinal_ex(ctx, out + n, &n) != 1) return false;
    return !seal || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, kTag, tag) == 1;
}

// Seals `total` bytes in chunks, or (seal false) opens chunks sealed here
// first, untimed, with one context per thread as the payload's workers keep.
struct Libcrypto {
    unsigned char key[32];
    Bytes sealed = Bytes(kChunk + kTag);
    Libcrypto() { randombytes_buf(key, sizeof key); }

    bool prepare(const Bytes& piece) {
        const CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
        const unsigned char nonce[12] = {};
        return ctx &&
               EVP_CipherInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr,
                                 1) == 1 &&
               CryptoChunk(ctx.get(), true, key, nonce, piece.data(), sealed.data());
    }
    bool run(bool seal, const Bytes& piece, std::size_t total) const {
        const CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
        if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr,
                                      seal ? 1 : 0) != 1) {
            return false;
        }
        Bytes out(kChunk + kTag);
        unsigned char nonce[12] = {};
        bool ok = true;
        for (std::size_t done = 0; ok && done < total; done += kChunk) {
            // Opening, every chunk is the one sealed under the zero nonce.
            if (seal) ++nonce[0];
            ok = CryptoChunk(ctx.get(), seal, key, nonce,
                             seal ? piece.data() + done % piece.size() : sealed.data(), out.data());
        }
        return ok;
    }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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
    using tavrin::age::Format;
    Bytes file, armored;
    if (!Encrypt(to, Format::Binary, piece, total, &file) ||
        !Encrypt(to, Format::Armored, piece, total, &armored)) {
        return 1;
    }
    Libcrypto libcrypto;
    if (!libcrypto.prepare(piece)) return 1;
    const double mib = static_cast<double>(o.mibPerThread) * o.threads;
    std::printf(
        "threads %u, %zu MiB per thread, median of %d rotating rounds (MiB/s, all "
        "threads)\n",
        o.threads, o.mibPerThread, o.rounds);
    std::atomic<bool> ok = true;
    const std::array<std::function<void(unsigned)>, 7> work = {
        [&](unsigned) { ok = Encrypt(to, Format::Binary, piece, total, nullptr) && ok; },
        [&](unsigned) { ok = Decrypt(ids, file) && ok; },
        [&](unsigned) { ok = libcrypto.run(true, piece, total) && ok; },
        [&](unsigned) { ok = libcrypto.run(false, piece, total) && ok; },
        [&](unsigned) { Sodium(piece, total); },
        [&](unsigned) { ok = Encrypt(to, Format::Armored, piece, total, nullptr) && ok; },
        [&](unsigned) { ok = Decrypt(ids, armored) && ok; },
    };
    std::array<std::vector<double>, work.size()> speeds;
    for (int round = 0; round < o.rounds; ++round) {
        for (std::size_t k = 0; k < work.size(); ++k) {
            const std::size_t which = (k + static_cast<std::size_t>(round)) % work.size();
            speeds[which].push_back(mib / OnAllThreads(o.threads, work[which]));
        }
        if (!ok) return 1;
    }
    const double encrypt = Median(speeds[0]), decrypt = Median(speeds[1]);
    const double seal = Median(speeds[2]), open = Median(speeds[3]), sodium = Median(speeds[4]);
    const double armorEncrypt = Median(speeds[5]), armorDecrypt = Median(speeds[6]);
    std::printf("libcrypto ChaCha20-Poly1305 seal  %8.0f\n", seal);
    std::printf("libcrypto ChaCha20-Poly1305 open  %8.0f\n", open);
    std::printf("libsodium ChaCha20-Poly1305 seal  %8.0f\n", sodium);
    std::printf("stream encrypt (push)             %8.0f  %5.0f %% of libcrypto's seal\n", encrypt,
                100 * encrypt / seal);
    std::printf("stream decrypt (pull)             %8.0f  %5.0f %% of libcrypto's open\n", decrypt,
                100 * decrypt / open);
    std::printf("armored stream encrypt (push)     %8.0f  %5.2f of binary's\n", armorEncrypt,
                armorEncrypt / encrypt);
    std::printf("armored stream decrypt (pull)     %8.0f  %5.2f of binary's\n", armorDecrypt,
                armorDecrypt / decrypt);
    return 0;
}
