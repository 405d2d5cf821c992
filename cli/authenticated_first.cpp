#include "cli/authenticated_first.h"

#include <sys/stat.h>

#include <cstdint>
#include <vector>

namespace tavrin::cli {
namespace {

// Plaintext taken from the file per read: 16 chunks.
constexpr std::size_t kBatch = std::size_t{16} << 16;

enum class Pass { Authenticate, Write };

int Discard(void*, const unsigned char*, std::size_t) {
    return 0;
}

// Reads a descriptor from the start, whatever its offset, through pread.
struct FromStart {
    int fd;
    std::uint64_t offset = 0;
};
int ReadFromStart(void* context, unsigned char* buffer, std::size_t capacity, std::size_t* length) {
    auto& from = *static_cast<FromStart*>(context);
    const int s = tavrin_fd_read_at(&from.fd, from.offset, buffer, capacity, length);
    if (s == TAVRIN_OK) from.offset += *length;
    return s;
}

EngineStatus ReadEverything(age::Seekable& file, Pass pass, int out) {
    std::vector<unsigned char> batch(kBatch);
    for (std::uint64_t offset = 0; offset < file.size();) {
        std::size_t done = 0;
        if (const EngineStatus s = file.read(offset, batch, done); s != EngineStatus::Ok) return s;
        if (done == 0) return EngineStatus::PayloadTruncated;
        if (pass == Pass::Write) {
            int fd = out;
            if (const int s = tavrin_fd_write(&fd, batch.data(), done); s != TAVRIN_OK) {
                return static_cast<EngineStatus>(s);
            }
        }
        offset += done;
    }
    return EngineStatus::Ok;
}

EngineStatus DecryptArmoredTwice(const age::Identities& ids, int in, int out) {
    FromStart first{in};
    if (const int s = tavrin_age_decrypt(ids.get(), ReadFromStart, &first, Discard, nullptr);
        s != TAVRIN_OK) {
        return static_cast<EngineStatus>(s);
    }
    FromStart second{in};
    return static_cast<EngineStatus>(
        tavrin_age_decrypt(ids.get(), ReadFromStart, &second, tavrin_fd_write, &out));
}

}  // namespace

EngineStatus DecryptAuthenticatedFirst(const age::Identities& ids, int in, int out) {
    struct stat st {};
    if (::fstat(in, &st) != 0) return EngineStatus::SourceUnreadable;
    age::Seekable file;
    const EngineStatus opened = file.open(ids, in, static_cast<std::uint64_t>(st.st_size));
    if (opened == EngineStatus::NotSeekable) return DecryptArmoredTwice(ids, in, out);
    if (opened != EngineStatus::Ok) return opened;
    if (const EngineStatus s = ReadEverything(file, Pass::Authenticate, out);
        s != EngineStatus::Ok) {
        return s;
    }
    return ReadEverything(file, Pass::Write, out);
}

}  // namespace tavrin::cli
