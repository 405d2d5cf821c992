// payload_floor: the steps of the engine's payload on one thread, each timed
// apart, to show what an encryption pinned to one CPU cannot go below. All of
// it runs on the calling thread, as the engine's payload does when it has one
// CPU (no workers), and every step works on the same file of MIB MiB:
//
// - copy: a plain copy, pread 64 KiB chunks into a batch of 16, one write()
//   per batch into a fresh file;
// - calls: the payload's system calls alone, on its buffers: each chunk is
//   read into the one chunk-sized buffer the engine reads into (it stays in
//   the core's cache, where a batch-sized one would not), the batch's sealed
//   buffer written once per 16 chunks, nothing sealed: the kernel's part;
// - seal: the engine's chunk cipher sealing the same number of 64 KiB chunks
//   from that buffer into the batch's, with no system call: the AEAD alone;
// - payload: calls and seal together, as the engine does them: pread a chunk,
//   seal it into the batch, write the batch once it is full.
//
// The four alternate in a rotating order, each writing a fresh target that is
// removed, untimed, before the next. After each payload its first and last
// chunks are opened again and compared with the source, untimed, so a wrong
// key, nonce or offset stops the run. Pin it with taskset to the CPU the
// engine's figure was taken on.
//
//     payload_floor DIR [MIB (1024)] [ROUNDS (3)]

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "age/age_payload.h"

namespace {

using tavrin::age::ChunkCipher;
using tavrin::age::ChunkDirection;
using tavrin::age::ChunkNonceFor;
using tavrin::age::kBatchChunks;
using tavrin::age::kChunkSize;
using tavrin::age::kSealedChunkSize;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::array<unsigned char, tavrin::age::kChunkKeySize> kKey = {
    0x1f, 0x2e, 0x3d, 0x4c, 0x5b, 0x6a, 0x79, 0x88, 0x97, 0xa6, 0xb5, 0xc4, 0xd3, 0xe2, 0xf1, 0x00,
    0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Closing is part of what is timed: the engine closes its target too.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

// A file that is removed when this goes out of scope.
struct Removed {
    std::string path;
    ~Removed() { ::unlink(path.c_str()); }
};

bool ReadAt(int fd, unsigned char* p, std::size_t n, std::uint64_t offset) {
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
        offset += static_cast<std::uint64_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::write(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool MakeSource(const std::string& path, std::uint64_t bytes) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.ok()) return false;
    std::vector<unsigned char> block(kMiB);
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (std::uint64_t done = 0; done < bytes; done += kMiB) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            state ^= state << 13;  // xorshift64: cheap bytes no tool can compress away
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(block.data() + i, &state, 8);
        }
        if (!WriteAll(fd.get(), block.data(), block.size())) return false;
    }
    return fd.close();
}

class Floor {
  public:
    Floor(std::string dir, std::uint64_t bytes)
        : source_{dir + "/payload-floor-source-" + std::to_string(::getpid())},
          target_{dir + "/payload-floor-target-" + std::to_string(::getpid())},
          bytes_(bytes),
          in_(kBatchChunks * kChunkSize),
          chunk_(kChunkSize),
          out_(kBatchChunks * kSealedChunkSize) {}

    bool prepare() {
        if (!MakeSource(source_.path, bytes_)) return false;
        src_.emplace(::open(source_.path.c_str(), O_RDONLY | O_CLOEXEC));
        return src_->ok();
    }

    std::optional<double> copy() {
        return timed([&](int out) {
            for (std::uint64_t at = 0; at < bytes_; at += kBatchChunks * kChunkSize) {
                const std::size_t chunks = batchChunks(at);
                for (std::size_t c = 0; c < chunks; ++c) {
                    if (!ReadAt(src_->get(), in_.data() + c * kChunkSize, kChunkSize,
                                at + c * kChunkSize)) {
                        return false;
                    }
                }
                if (!WriteAll(out, in_.data(), chunks * kChunkSize)) return false;
            }
            return true;
        });
    }

    std::optional<double> calls() {
        return timed([&](int out) {
            for (std::uint64_t at = 0; at < bytes_; at += kBatchChunks * kChunkSize) {
                const std::size_t chunks = batchChunks(at);
                for (std::size_t c = 0; c < chunks; ++c) {
                    if (!ReadAt(src_->get(), chunk_.data(), kChunkSize, at + c * kChunkSize)) {
                        return false;
                    }
                }
                if (!WriteAll(out, out_.data(), chunks * kSealedChunkSize)) return false;
            }
            return true;
        });
    }

    std::optional<double> seal() {
        const auto start = Clock::now();
        ChunkCipher cipher(kKey, ChunkDirection::Seal);
        if (!cipher.ready()) return std::nullopt;
        for (std::uint64_t at = 0; at < bytes_; at += kBatchChunks * kChunkSize) {
            const std::size_t chunks = batchChunks(at);
            for (std::size_t c = 0; c < chunks; ++c) {
                if (!sealChunk(cipher, at, c, chunk_.data())) return std::nullopt;
            }
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    std::optional<double> payload() {
        ChunkCipher cipher(kKey, ChunkDirection::Seal);
        if (!cipher.ready()) return std::nullopt;
        std::optional<double> seconds = timed([&](int out) {
            for (std::uint64_t at = 0; at < bytes_; at += kBatchChunks * kChunkSize) {
                const std::size_t chunks = batchChunks(at);
                for (std::size_t c = 0; c < chunks; ++c) {
                    if (!ReadAt(src_->get(), chunk_.data(), kChunkSize, at + c * kChunkSize) ||
                        !sealChunk(cipher, at, c, chunk_.data())) {
                        return false;
                    }
                }
                if (!WriteAll(out, out_.data(), chunks * kSealedChunkSize)) return false;
            }
            return true;
        });
        if (seconds && !payloadOpens()) {
            std::fprintf(stderr, "payload_floor: the sealed target does not open to the source\n");
            return std::nullopt;
        }
        return seconds;
    }

  private:
    std::uint64_t chunkCount() const { return bytes_ / kChunkSize; }

    std::size_t batchChunks(std::uint64_t at) const {
        return static_cast<std::size_t>(
            std::min<std::uint64_t>(kBatchChunks, (bytes_ - at) / kChunkSize));
    }

    bool sealChunk(ChunkCipher& cipher, std::uint64_t at, std::size_t c,
                   const unsigned char* plain) {
        const std::uint64_t counter = at / kChunkSize + c;
        return cipher.seal(plain, kChunkSize, ChunkNonceFor(counter, counter + 1 == chunkCount()),
                           out_.data() + c * kSealedChunkSize);
    }

    // Opens a fresh target, runs `body` on it and closes it: the time of all three.
    template <typename Body>
    std::optional<double> timed(Body body) {
        ::unlink(target_.path.c_str());
        const auto start = Clock::now();
        Fd out(::open(target_.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!out.ok() || !body(out.get()) || !out.close()) return std::nullopt;
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // The first and the last chunk of the target open with the key and their
    // nonces and give the source's bytes back; the target has every chunk.
    bool payloadOpens() {
        Fd in(::open(target_.path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!in.ok() ||
            ::lseek(in.get(), 0, SEEK_END) != static_cast<off_t>(chunkCount() * kSealedChunkSize)) {
            return false;
        }
        ChunkCipher opener(kKey, ChunkDirection::Open);
        std::vector<unsigned char> sealed(kSealedChunkSize), plain(kChunkSize), want(kChunkSize);
        for (const std::uint64_t counter : {std::uint64_t{0}, chunkCount() - 1}) {
            if (!ReadAt(in.get(), sealed.data(), sealed.size(), counter * kSealedChunkSize) ||
                !ReadAt(src_->get(), want.data(), want.size(), counter * kChunkSize) ||
                !opener.open(sealed.data(), sealed.size(),
                             ChunkNonceFor(counter, counter + 1 == chunkCount()), plain.data()) ||
                plain != want) {
                return false;
            }
        }
        return true;
    }

    Removed source_;
    Removed target_;
    std::uint64_t bytes_;
    std::optional<Fd> src_;
    std::vector<unsigned char> in_;     // copy: a batch of plaintext chunks
    std::vector<unsigned char> chunk_;  // the one chunk the payload reads into
    std::vector<unsigned char> out_;    // a batch of sealed chunks
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string LoadAverage() {
    double load[3] = {};
    if (::getloadavg(load, 3) != 3) return "load average unknown";
    char text[64];
    std::snprintf(text, sizeof text, "load average %.1f %.1f %.1f", load[0], load[1], load[2]);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: payload_floor DIR [MIB (1024)] [ROUNDS (3)]\n");
        return 2;
    }
    const long mib = argc > 2 ? std::atol(argv[2]) : 1024;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (mib < 1 || rounds < 1) {
        std::fprintf(stderr, "payload_floor: MIB and ROUNDS must be positive\n");
        return 2;
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int allowed = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : -1;

    Floor floor(argv[1], static_cast<std::uint64_t>(mib) * kMiB);
    if (!floor.prepare()) {
        std::perror("payload_floor: the source file");
        return 1;
    }
    std::printf(
        "payload_floor: %ld MiB, 64 KiB chunks, %zu to a write, %d rounds, on the "
        "calling thread, %d CPU(s) allowed; %s\n",
        mib, kBatchChunks, rounds, allowed, LoadAverage().c_str());

    struct Step {
        const char* name;
        std::optional<double> (Floor::*run)();
        std::vector<double> seconds;
    };
    std::array<Step, 4> steps = {{{"copy", &Floor::copy, {}},
                                  {"calls", &Floor::calls, {}},
                                  {"seal", &Floor::seal, {}},
                                  {"payload", &Floor::payload, {}}}};
    for (int r = 0; r < rounds; ++r) {
        std::printf("round %d:", r + 1);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            Step& step = steps[(i + static_cast<std::size_t>(r)) % steps.size()];
            const std::optional<double> s = (floor.*step.run)();
            if (!s) {
                std::fprintf(stderr, "\npayload_floor: %s failed\n", step.name);
                return 1;
            }
            step.seconds.push_back(*s);
            std::printf(" %s %.3f s", step.name, *s);
        }
        std::printf("\n");
    }
    const double bytes = static_cast<double>(mib) * kMiB;
    double parts = 0;
    for (const Step& step : steps) {
        const double m = Median(step.seconds);
        if (step.run == &Floor::calls || step.run == &Floor::seal) parts += m;
        std::printf("median %-8s %.3f s (%.2f GB/s)\n", step.name, m, bytes / m / 1e9);
    }
    std::printf("calls + seal %.3f s; %s\n", parts, LoadAverage().c_str());
    return 0;
}
