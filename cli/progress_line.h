// --progress: a line on the terminal telling how far a long run is, drawn
// again in place as it goes. It goes to standard error and only when that is
// a terminal: never into the data on standard output, nor into a log.
#pragma once

#include <chrono>
#include <cstdint>

#include <tavrin/age_cxx.h>

namespace tavrin::cli {

class ProgressLine {
  public:
    // Draws nothing unless `wanted` and standard error is a terminal.
    explicit ProgressLine(bool wanted);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    // Draws the latest figures, and ends the line.
    ~ProgressLine();

    bool active() const { return active_; }
    // `done` bytes of `total` (0: not known). Drawn at most ten times a
    // second, and always once everything is done. Called from one thread at
    // a time (the library's reader thread, say).
    void show(std::uint64_t done, std::uint64_t total);
    // Ends the line being drawn, if any, so that what is printed next (a
    // failure's message) starts a line of its own.
    static void EndAnyLine();
    // The library's file calls tell their progress here.
    age::FileOptions fileOptions();
    // The size of the input on `fd` when it is a regular file, else 0.
    static std::uint64_t InputSize(int fd);

    // A descriptor read through tavrin_read_fn that tells the line the
    // bytes read so far (of `total`, 0 when not known).
    struct CountingReader {
        int fd;
        ProgressLine& line;
        std::uint64_t total = 0;
        std::uint64_t done = 0;
        static int Read(void* context, unsigned char* buffer, std::size_t capacity,
                        std::size_t* length);
    };

  private:
    void draw();

    bool active_;
    bool drawn_ = false;
    bool behind_ = false;  // the latest figures are not drawn yet
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace tavrin::cli
