// The input of a decryption, whose first bytes are looked at before the
// decryption reads them again: whether the file asks for a passphrase shows
// in its header, and standard input cannot be read twice.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <tavrin/age_cxx.h>
#include "cli/progress_line.h"

namespace tavrin::cli {

class ReplaySource {
  public:
    explicit ReplaySource(int fd) : fd_(fd) {}

    // Whether the header's stanza is scrypt (binary or armored); false with
    // `error` when the input cannot be read.
    bool headerNeedsPassphrase(bool& needs, std::string& error);
    // That stanza's work factor, once headerNeedsPassphrase() saw it; 0 when
    // it did not show (the decryption then judges the header). A factor of
    // kFactorCap or more reads as kFactorCap.
    static constexpr int kFactorCap = 1000;
    int scryptWorkFactor() const { return scryptWorkFactor_; }
    // The whole decryption, from the first byte, to a descriptor or into a
    // named file (replaced only once everything is authenticated).
    EngineStatus decryptTo(const age::Identities& ids, int out);
    EngineStatus decryptToFile(const age::Identities& ids, const std::string& path);
    // Tells `line` the bytes read so far of `total` (0: not known).
    void tellProgress(ProgressLine& line, std::uint64_t total) {
        line_ = &line;
        total_ = total;
    }

  private:
    static int Read(void* context, unsigned char* buffer, std::size_t capacity,
                    std::size_t* length);

    int fd_;
    std::vector<unsigned char> seen_;  // read ahead, handed out first
    std::size_t replayed_ = 0;
    int scryptWorkFactor_ = 0;
    ProgressLine* line_ = nullptr;
    std::uint64_t total_ = 0;
    std::uint64_t handedOut_ = 0;
};

}  // namespace tavrin::cli
