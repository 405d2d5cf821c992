// Files for the benchmarks: a fresh drive C: directory (in /dev/shm when the
// machine has it, so the disk does not dominate), removed at exit.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin::bench {

class BenchDrive {
  public:
    BenchDrive();
    ~BenchDrive();
    BenchDrive(const BenchDrive&) = delete;
    BenchDrive& operator=(const BenchDrive&) = delete;

    const std::string& directory() const { return directory_; }
    std::string hostPath(const std::string& name) const { return directory_ + "/" + name; }
    // Writes `bytes` pseudo-random bytes into NAME unless it already has that size.
    bool ensureFile(const std::string& name, std::uint64_t bytes) const;
    void remove(const std::string& name) const;

  private:
    std::string directory_;
};

// The process-wide drive, created on first use.
BenchDrive& Drive();

// Whether the 1 GiB cases were asked for (TAVRIN_BENCH_LARGE=1).
bool LargeCasesWanted();

}  // namespace tavrin::bench
