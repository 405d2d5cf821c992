/*
 * Keeps one line on standard error up to date with the bytes done. Figures reach show() from the
 * callback made by fileOptions() or from CountingReader, and are drawn at once or held back as
 * pending. A file-wide pointer remembers whose line is open, so that EndAnyLine() can close it
 * without being given the object.
 */
#include "cli/progress_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

namespace tavrin::cli {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr double kMiB = 1024.0 * 1024.0;

// The line being drawn (one at a time in a run).
ProgressLine* gDrawing = nullptr;

}  // namespace

void ProgressLine::EndAnyLine() {
    if (gDrawing == nullptr) return;
    std::fputc('\n', stderr);
    // With this cleared, a later show() draws immediately on a fresh line.
    gDrawing->drawn_ = false;
    gDrawing->behind_ = false;
    gDrawing = nullptr;
}

ProgressLine::ProgressLine(bool wanted) : active_(wanted && ::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() {
    // Pending figures go first, since draw() makes this object's line the open one, which is then
    // ended.
    if (behind_) draw();
    if (gDrawing == this) EndAnyLine();
}

void ProgressLine::show(std::uint64_t done, std::uint64_t total) {
    if (!active_) return;
    done_ = done;
    total_ = total;
    const auto now = std::chrono::steady_clock::now();
    const bool finished = total > 0 && done >= total;
    // Figures arriving 40 ms after the last drawing are only stored. Without a total nothing
    // counts as finished, so the last ones may wait for the destructor.
    behind_ = drawn_ && !finished && now - last_ < kRedrawEvery;
    if (behind_) return;
    last_ = now;
    draw();
}

void ProgressLine::draw() {
    drawn_ = true;
    gDrawing = this;
    behind_ = false;
    if (total_ > 0) {
        // The integer division rounds down: 2 of 3 bytes shows 66%. Trailing spaces cover
        // leftovers of a longer line.
        std::fprintf(stderr, "\rtavrin-age: %.1f of %.1f MiB (%" PRIu64 "%%)   ", done_ / kMiB,
                     total_ / kMiB, done_ * 100 / total_);
    } else {
        std::fprintf(stderr, "\rtavrin-age: %.1f MiB   ", done_ / kMiB);
    }
    std::fflush(stderr);
}

std::uint64_t ProgressLine::InputSize(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size)
                                                        : 0;
}

int ProgressLine::CountingReader::Read(void* context, unsigned char* buffer, std::size_t capacity,
                                       std::size_t* length) {
    auto& self = *static_cast<CountingReader*>(context);
    const int s = tavrin_fd_read(&self.fd, buffer, capacity, length);
    if (s == TAVRIN_OK) {
        self.done += *length;
        self.line.show(self.done, self.total);
    }
    return s;
}

age::FileOptions ProgressLine::fileOptions() {
    age::FileOptions options;
    // The callback captures `this`, so the options must not be used after this object is gone.
    if (active_)
        options.progress = [this](std::uint64_t done, std::uint64_t total) { show(done, total); };
    return options;
}

}  // namespace tavrin::cli
