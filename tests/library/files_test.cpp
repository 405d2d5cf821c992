// Files on any path: the target replaced only by a whole, authenticated
// result; private by default; progress, cancel, and a killed process leaving
// nothing behind.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "library_test_support.h"
#include "support/temp_dir.h"

namespace tavrin::library_test {
namespace {

using test::Entries;
using test::ReadBytes;
using test::WriteBytes;

std::string AsText(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Bytes this process (all its threads) has read through read() and pread().
std::uint64_t BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string field;
    std::uint64_t value = 0;
    while (io >> field >> value) {
        if (field == "rchar:") return value;
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class Files : public ::testing::Test {
  protected:
    Files() { std::filesystem::create_directory(folder); }
    std::string in(const std::string& name) const { return folder + "/" + name; }

    test::TempDir temp;
    const std::string folder = temp / "any folder";
    const age::Recipients to = PassphraseRecipients();
    const age::Identities ids = PassphraseIdentities();
};

TEST_F(Files, RoundTripOnAnyPathMakesPrivateFilesUnlessAskedOtherwise) {
    const Bytes plain = Pattern(3 * kChunk + 17);
    WriteBytes(in("plain.txt"), AsText(plain));
    const mode_t saved = ::umask(022);
    ASSERT_EQ(age::EncryptFile(to, age::Format::Armored, in("plain.txt"), in("plain.txt.age")),
              EngineStatus::Ok)
        << age::LastError();
    age::FileOptions shared;
    shared.mode = 0644;
    ASSERT_EQ(age::DecryptFile(ids, in("plain.txt.age"), in("back.txt")), EngineStatus::Ok)
        << age::LastError();
    ASSERT_EQ(age::DecryptFile(ids, in("plain.txt.age"), in("shared.txt"), shared),
              EngineStatus::Ok);
    ::umask(saved);
    EXPECT_EQ(ReadBytes(in("back.txt")), AsText(plain));
    EXPECT_EQ(ModeOf(in("plain.txt.age")), 0600u);
    EXPECT_EQ(ModeOf(in("back.txt")), 0600u);
    EXPECT_EQ(ModeOf(in("shared.txt")), 0644u);

    // A target that exists keeps its own mode.
    ASSERT_EQ(::chmod(in("back.txt").c_str(), 0640), 0);
    ASSERT_EQ(age::DecryptFile(ids, in("plain.txt.age"), in("back.txt")), EngineStatus::Ok);
    EXPECT_EQ(ModeOf(in("back.txt")), 0640u);
}

// The options struct grows by its version: the 1.0 form, which began with
// the mode, is still read as such; today's form is read by its version; an
// unknown version or a mode beyond the permission bits is refused, and no
// target is made.
TEST_F(Files, FileOptionsAreReadByTheirVersion) {
    struct OptionsOfVersion1_0 {
        unsigned mode;
        tavrin_progress_fn progress;
        void* progress_context;
        const int* cancel;
    };
    const auto current = [](unsigned version, unsigned mode) {
        tavrin_file_options options = TAVRIN_FILE_OPTIONS_INIT;
        options.version = version;
        options.mode = mode;
        return options;
    };
    struct Case {
        const char* name;
        tavrin_file_options options;
        int status;
        mode_t mode;
    };
    const Case cases[] = {
        {"current", current(TAVRIN_FILE_OPTIONS_VERSION, 0604), TAVRIN_OK, 0604},
        {"current-default", current(TAVRIN_FILE_OPTIONS_VERSION, 0), TAVRIN_OK, 0600},
        {"unknown-version", current(TAVRIN_FILE_OPTIONS_VERSION + 1, 0644), TAVRIN_E_BAD_ARGUMENT,
         0},
        {"mode-too-wide", current(TAVRIN_FILE_OPTIONS_VERSION, 010644), TAVRIN_E_BAD_ARGUMENT, 0},
    };
    WriteBytes(in("plain.txt"), "options");
    const mode_t saved = ::umask(0);
    for (const Case& c : cases) {
        const std::string target = in(std::string(c.name) + ".age");
        EXPECT_EQ(tavrin_age_encrypt_file(to.get(), TAVRIN_AGE_BINARY, in("plain.txt").c_str(),
                                          target.c_str(), &c.options),
                  c.status)
            << c.name << ": " << age::LastError();
        if (c.status == TAVRIN_OK) {
            EXPECT_EQ(ModeOf(target), c.mode) << c.name;
        } else {
            EXPECT_FALSE(std::filesystem::exists(target)) << c.name;
        }
    }
    // A program built against the 1.0 headers: the mode first, and whatever
    // its padding held after it.
    tavrin_file_options old{};
    const OptionsOfVersion1_0 given{0640, nullptr, nullptr, nullptr};
    static_assert(sizeof given == sizeof old);
    std::memcpy(&old, &given, sizeof given);
    old.mode = 0xABABABABu;  // where its padding was: anything
    EXPECT_EQ(tavrin_age_encrypt_file(to.get(), TAVRIN_AGE_BINARY, in("plain.txt").c_str(),
                                      in("old.age").c_str(), &old),
              TAVRIN_OK)
        << age::LastError();
    ::umask(saved);
    EXPECT_EQ(ModeOf(in("old.age")), 0640u);
    EXPECT_EQ(ReadBytes(in("old.age")).substr(0, 21), "age-encryption.org/v1");
}

// Whatever goes wrong, and however late, the old target stays as it was and
// nothing else is left in its folder: no partial plaintext. The failure is
// named from the one reading of the file, which reads no more than
// decrypting a good file of its size does.
TEST_F(Files, AFailedDecryptionLeavesTheTargetAsItWas) {
    const Bytes plain = Pattern(20 * kChunk);
    Bytes good = Encrypted(plain);
    Bytes lastAltered = good;
    lastAltered.back() ^= 1;
    Bytes middleAltered = good;
    middleAltered[good.size() - 5 * (kChunk + 16) + 7] ^= 1;  // in chunk 15 of 20
    Bytes truncated(good.begin(), good.end() - (kChunk + 16));
    Bytes trailing = good;
    trailing.push_back('x');
    struct Case {
        const char* name;
        Bytes file;
        const age::Identities& ids;
        int status;
        const char* sentence;
    };
    const age::Identities wrong = PassphraseIdentities("wrong");
    WriteBytes(in("good.age"), AsText(good));
    std::uint64_t before = BytesReadSoFar();
    ASSERT_EQ(
        tavrin_age_decrypt_file(ids.get(), in("good.age").c_str(), in("good").c_str(), nullptr),
        TAVRIN_OK);
    const std::uint64_t wholeRead = BytesReadSoFar() - before;
    ASSERT_GE(wholeRead, good.size());
    std::filesystem::remove(in("good.age"));
    std::filesystem::remove(in("good"));
    // The kinds stay apart and name the chunk, however many threads read.
    const Case cases[] = {
        {"last chunk altered", lastAltered, ids, TAVRIN_E_PAYLOAD_ALTERED, "chunk 19 "},
        {"middle chunk altered", middleAltered, ids, TAVRIN_E_PAYLOAD_ALTERED,
         "chunk 15 (counting from 0)"},
        {"truncated", truncated, ids, TAVRIN_E_TRUNCATED, "chunk 19 (counting from 0) is missing"},
        {"trailing data", trailing, ids, TAVRIN_E_TRAILING_DATA, "follow the payload's last chunk"},
        {"wrong passphrase", good, wrong, TAVRIN_E_WRONG_PASSPHRASE, "(wrong passphrase)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(in("file.age"), AsText(c.file));
        WriteBytes(in("target"), "old content");
        before = BytesReadSoFar();
        EXPECT_EQ(tavrin_age_decrypt_file(c.ids.get(), in("file.age").c_str(), in("target").c_str(),
                                          nullptr),
                  c.status);
        // One reading of this file (the good one's, less or more its size);
        // the count also takes in the reading of /proc (a few hundred bytes),
        // where a second reading of the payload would add chunks.
        EXPECT_LT(BytesReadSoFar() - before, wholeRead - good.size() + c.file.size() + kChunk);
        EXPECT_NE(age::LastError().find(c.sentence), std::string::npos) << age::LastError();
        EXPECT_EQ(ReadBytes(in("target")), "old content");
        EXPECT_EQ(Entries(folder), (std::vector<std::string>{"file.age", "target"}));
    }
}

// The cancel flag, set while the operation runs, stops it at the end of the
// batch with its own status; progress counts up to the source's size. Both
// ways, as their batches come from worker threads.
TEST_F(Files, CancelStopsWithinOneBatchAndProgressCountsTheBytes) {
    const Bytes plain = Pattern(40 * kChunk);
    WriteBytes(in("plain"), AsText(plain));
    WriteBytes(in("sealed.age"), AsText(Encrypted(plain)));
    using Operation = std::function<EngineStatus(const age::FileOptions&)>;
    const struct {
        const char* name;
        Operation run;
        const char* target;
    } operations[] = {
        {"encrypting",
         [&](const age::FileOptions& o) {
             return age::EncryptFile(to, age::Format::Binary, in("plain"), in("plain.age"), o);
         },
         "plain.age"},
        {"decrypting",
         [&](const age::FileOptions& o) {
             return age::DecryptFile(ids, in("sealed.age"), in("back"), o);
         },
         "back"},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        const auto before = Entries(folder);
        std::atomic<int> cancel{0};
        std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
        age::FileOptions options;
        options.cancel = &cancel;
        options.progress = [&](std::uint64_t done, std::uint64_t total) {
            seen.emplace_back(done, total);
            if (seen.size() == 2) cancel = 1;
        };
        EXPECT_EQ(operation.run(options), EngineStatus::Cancelled);
        ASSERT_EQ(seen.size(), 2u) << "no batch after the flag";
        EXPECT_LT(seen[0].first, seen[1].first);
        EXPECT_EQ(seen[1].second, plain.size());
        EXPECT_EQ(Entries(folder), before);

        cancel = 0;
        seen.clear();
        options.progress = [&](std::uint64_t done, std::uint64_t total) {
            seen.emplace_back(done, total);
        };
        ASSERT_EQ(operation.run(options), EngineStatus::Ok);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(),
                  std::make_pair(std::uint64_t{plain.size()}, std::uint64_t{plain.size()}));
    }
    EXPECT_EQ(ReadBytes(in("back")), AsText(plain));
}

TEST_F(Files, TheSourceIsNeverItsOwnTargetAndALinkIsNeverWrittenThrough) {
    WriteBytes(in("plain"), "text");
    ASSERT_EQ(::link(in("plain").c_str(), in("hard link").c_str()), 0);
    EXPECT_EQ(age::EncryptFile(to, age::Format::Binary, in("plain"), in("hard link")),
              EngineStatus::SameFile);
    EXPECT_EQ(ReadBytes(in("plain")), "text");

    WriteBytes(temp / "elsewhere", "keep me");
    std::filesystem::create_symlink(temp / "elsewhere", in("link"));
    EXPECT_EQ(age::EncryptFile(to, age::Format::Binary, in("plain"), in("link")),
              EngineStatus::TargetNotWritable);
    EXPECT_EQ(ReadBytes(temp / "elsewhere"), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(in("link")));
}

// A process killed in the middle of a decryption leaves the target as it
// was and no file of its own in the folder.
TEST_F(Files, AKilledDecryptionLeavesNothingBehind) {
    const Bytes plain = Pattern(64 * kChunk);
    WriteBytes(in("file.age"), AsText(Encrypted(plain)));
    WriteBytes(in("target"), "old content");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int batches = 0;
        age::FileOptions options;
        options.progress = [&](std::uint64_t, std::uint64_t) {
            if (++batches == 2) ::kill(::getpid(), SIGKILL);
        };
        (void)age::DecryptFile(ids, in("file.age"), in("target"), options);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_EQ(ReadBytes(in("target")), "old content");
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"file.age", "target"}));
}

}  // namespace
}  // namespace tavrin::library_test
