/*
 * Searches the process's own memory for a number that it keeps only in masked form. ScanMemory
 * maps its buffer, takes one listing of the mappings from /proc/self/smaps, then reads each
 * accepted mapping through /proc/self/mem in overlapping chunks. MaskedKey::At unmasks one digit
 * at a time as it compares, so the search puts together no plain key. The listing is a snapshot:
 * memory mapped after it is not searched.
 */
#include "memory_scan.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tavrin::reliability {

namespace {

struct Mapping {
    std::uint64_t begin = 0, end = 0;
    std::string perms, name;
    bool locked = false;
};

// AddressSanitizer turns mlock into a no-op, so there guarded memory is told
// by its guard pages instead: libsodium puts an inaccessible page right before
// and right after it. (Elsewhere that test would also pass thread stacks.)
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMlockIgnored = true;
#else
constexpr bool kMlockIgnored = false;
#endif

bool NoAccess(const Mapping& m) {
    return m.perms.rfind("---", 0) == 0;
}

// Relies on smaps listing mappings in address order, so that neighbours in the list are neighbours
// in memory. The first and last mapping lack a neighbour and count as guarded only when locked.
bool Guarded(const std::vector<Mapping>& maps, std::size_t i) {
    if (maps[i].locked) return true;
    if (!kMlockIgnored || i == 0 || i + 1 >= maps.size()) return false;
    return maps[i - 1].end == maps[i].begin && NoAccess(maps[i - 1]) &&
           maps[i + 1].begin == maps[i].end && NoAccess(maps[i + 1]);
}

// /proc/self/smaps: each mapping's range and name, then its fields; "lo" in
// VmFlags marks memory locked with mlock.
std::vector<Mapping> Mappings() {
    std::vector<Mapping> mappings;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    while (std::getline(smaps, line)) {
        if (line.rfind("VmFlags:", 0) == 0) {
            // VmFlags follows the header of its mapping, so it belongs to the last one stored.
            if (!mappings.empty()) mappings.back().locked = line.find(" lo") != std::string::npos;
            continue;
        }
        // Headers are told from field lines by hex digits running up to a dash: "00400000-00452000
        // r-xp" gives begin 0x400000 and end 0x452000, while "Size:" has no such range.
        const auto dash = line.find('-');
        const auto space = line.find(' ');
        if (dash == std::string::npos || space == std::string::npos || dash > space) continue;
        if (line.find_first_not_of("0123456789abcdef") != dash) continue;
        std::istringstream fields(line);
        std::string range, offset, device, inode;
        Mapping m;
        fields >> range >> m.perms >> offset >> device >> inode >> m.name;
        m.begin = std::stoull(range.substr(0, dash), nullptr, 16);
        m.end = std::stoull(range.substr(dash + 1), nullptr, 16);
        mappings.push_back(m);
    }
    return mappings;
}

}  // namespace

MaskedKey::MaskedKey(std::size_t digits) : masked(digits) {
    if (sodium_init() < 0) return;
    // The digit 7, 0x37, is stored as 0x6D. None of the ten masked values is itself a digit, so
    // the stored form cannot match a scan for digits.
    for (auto& m : masked) m = static_cast<unsigned char>(('0' + randombytes_uniform(10)) ^ kMask);
}

std::u16string MaskedKey::Text() const {
    std::u16string text(masked.size(), u'\0');
    for (std::size_t i = 0; i < masked.size(); ++i) text[i] = masked[i] ^ kMask;
    return text;
}

void MaskedKey::AppendPlain(std::string& out) const {
    for (unsigned char m : masked) out += static_cast<char>(m ^ kMask);
}

bool MaskedKey::At(const unsigned char* bytes, std::size_t size, std::size_t at,
                   std::size_t step) const {
    if (at + masked.size() * step > size) return false;
    for (std::size_t i = 0; i < masked.size(); ++i) {
        if (bytes[at + i * step] != (masked[i] ^ kMask)) return false;
        if (step == 2 && bytes[at + i * step + 1] != 0) return false;
    }
    return true;
}

bool MaskedKey::In(std::u16string_view text) const {
    for (std::size_t at = 0; at + masked.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < masked.size() && text[at + i] == (masked[i] ^ kMask)) ++i;
        if (i == masked.size()) return true;
    }
    return false;
}

std::size_t ScanResult::Count(bool utf16) const {
    return static_cast<std::size_t>(std::count_if(
        hits.begin(), hits.end(), [&](const MemoryHit& h) { return h.utf16 == utf16; }));
}

std::size_t ScanResult::Unlocked() const {
    return static_cast<std::size_t>(
        std::count_if(hits.begin(), hits.end(), [](const MemoryHit& h) { return !h.locked; }));
}

ScanResult ScanMemory(const MaskedKey& key, const MaskedKey& canary) {
    ScanResult result;
    constexpr std::size_t kChunk = 1 << 20;
    constexpr std::size_t kOverlap = 32;
    void* mapped =
        mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return result;
    auto* buffer = static_cast<unsigned char*>(mapped);
    // If this open fails, each pread fails too, and the result has no bytes scanned and
    // canaryFound false.
    const int mem = open("/proc/self/mem", O_RDONLY);
    const std::vector<Mapping> maps = Mappings();
    for (std::size_t index = 0; index < maps.size(); ++index) {
        const Mapping& m = maps[index];
        const bool guarded = Guarded(maps, index);
        if (m.name == "[vvar]" || m.name == "[vsyscall]" || m.name == "[vvar_vclock]") continue;
        if (m.begin == reinterpret_cast<std::uintptr_t>(buffer)) continue;
        if (m.end - m.begin > (1ull << 30)) continue;  // sanitizer shadow and reserved space
        // Each step is 32 bytes shorter than a chunk, so a match cut by one chunk's end lies whole
        // in the next. This holds for keys of up to 16 digits, whose UTF-16 form fills 32 bytes.
        for (std::uint64_t at = m.begin; at < m.end; at += kChunk - kOverlap) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, m.end - at));
            const ssize_t got = pread(mem, buffer, want, static_cast<off_t>(at));
            if (got <= 0) break;
            result.bytesScanned += static_cast<std::uint64_t>(got);
            const auto size = static_cast<std::size_t>(got);
            for (std::size_t i = 0; i < size; ++i) {
                // In a later chunk, an 8-digit key in UTF-16 at i = 16 ends at 32 and is skipped
                // as already found; at i = 17 it ends at 33 and is new.
                for (std::size_t step : {1, 2}) {
                    // A hit wholly inside the overlap was found in the chunk before.
                    const bool seen = at != m.begin && i + key.masked.size() * step <= kOverlap;
                    if (!seen && key.At(buffer, size, i, step))
                        result.hits.push_back({at + i, step == 2, guarded});
                }
                if (canary.At(buffer, size, i, 1)) result.canaryFound = true;
            }
            if (size < want || want < kChunk) break;
        }
    }
    close(mem);
    munmap(mapped, kChunk);
    return result;
}

}  // namespace tavrin::reliability
