/*
 * Sets up one private directory that stands for drive C: while the benchmarks run, and fills it
 * with repeatable test data. The first call to Drive creates the directory, and its destruction at
 * process exit deletes it with whatever is left inside. A file is written only when none of the
 * wanted size is there, so cases that use the same name share one copy.
 */
#include "bench_files.h"

#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tavrin::bench {

namespace fs = std::filesystem;

namespace {

fs::path BaseDirectory() {
    // An empty variable counts as unset.
    if (const char* chosen = std::getenv("TAVRIN_BENCH_DIR"); chosen && *chosen) return chosen;
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec)) return "/dev/shm";
    return fs::temp_directory_path();
}

}  // namespace

BenchDrive::BenchDrive() {
    std::string pattern = (BaseDirectory() / "tavrin-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a benchmark directory from " + pattern);
    }
    directory_ = pattern;
}

BenchDrive::~BenchDrive() {
    std::error_code ec;
    fs::remove_all(directory_, ec);
}

bool BenchDrive::ensureFile(const std::string& name, std::uint64_t bytes) const {
    std::error_code ec;
    // file_size returns the largest value on error, so ec has to be checked as well; a missing
    // file falls through and is written.
    if (fs::file_size(hostPath(name), ec) == bytes && !ec) return true;
    std::ofstream out(hostPath(name), std::ios::binary | std::ios::trunc);
    std::vector<unsigned char> block(1 << 20);
    unsigned char key[32] = {7};  // the deterministic generator takes 32 key bytes
    std::uint64_t left = bytes;
    for (std::uint64_t n = 0; left > 0; ++n) {
        // The block number goes into the key so that blocks differ: block 258 gives key[1] = 2 and
        // key[2] = 1.
        key[1] = static_cast<unsigned char>(n);
        key[2] = static_cast<unsigned char>(n >> 8);
        randombytes_buf_deterministic(block.data(), block.size(), key);
        const std::size_t take =
            left < block.size() ? static_cast<std::size_t>(left) : block.size();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(take));
        left -= take;
    }
    return static_cast<bool>(out.flush());
}

void BenchDrive::remove(const std::string& name) const {
    std::error_code ec;
    fs::remove(hostPath(name), ec);
}

BenchDrive& Drive() {
    static BenchDrive drive;
    return drive;
}

bool LargeCasesWanted() {
    const char* large = std::getenv("TAVRIN_BENCH_LARGE");
    return large != nullptr && std::string(large) == "1";
}

}  // namespace tavrin::bench
