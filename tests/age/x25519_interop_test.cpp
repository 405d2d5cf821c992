// Interoperability of X25519 files and keys with Debian's age and
// age-keygen: files we make for one or several recipients, binary and
// armored, opened by age with identity files we write; files age makes for
// keys age-keygen wrote (given by -r and by -R), opened by us.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "age/age_core.h"
#include "age/age_key_files.h"
#include "age/age_x25519.h"
#include "age_temp_dir.h"
#include "age_terminal.h"
#include "age_test_support.h"

namespace tavrin::age {
namespace {

using testing::FindAgeTool;
using testing::RandomBytes;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Runs argv with no terminal, stdin from /dev/null; the exit status.
int RunTool(const std::vector<std::string>& argv) {
    // The argument array is built before the fork, leaving the child only system calls to make.
    // Its pointers borrow the strings of argv, and execv needs the null at the end.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        // 126 means stdin could not be set up, 127 that the program could not be run; callers
        // expect 0, so both count as failure. _exit keeps the child from running the test
        // program's exit handlers or flushing its copied output buffers.
        if (null < 0 || dup2(null, STDIN_FILENO) < 0) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    // The test for a failed fork comes first, because waitpid given -1 would wait for any child. A
    // child ended by a signal has no exit status and gives -1 too.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<unsigned char> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string Text(const std::vector<unsigned char>& bytes) {
    return {bytes.begin(), bytes.end()};
}

class X25519Interop : public ::testing::Test {
  protected:
    // A skip here keeps the test body from running. The keygen path is the age path with a suffix,
    // /usr/bin/age giving /usr/bin/age-keygen, so both tools must be in the same folder.
    void SetUp() override {
        age_ = FindAgeTool();
        keygen_ = age_ + "-keygen";
        if (age_.empty() || ::access(keygen_.c_str(), X_OK) != 0) {
            GTEST_SKIP() << "age and age-keygen are not on PATH: interoperability not tested";
        }
    }

    std::string path(const std::string& name) const { return dir_ / name; }

    std::string age_, keygen_;
    TempDir dir_;
};

struct Shape {
    std::size_t size;
    bool armored;
    std::size_t recipients;
};

// The sizes sit around age's 64 KiB payload chunks: an empty payload, exactly one full chunk
// (65536), one byte more (65537), and 200001 = 3 * 65536 + 3393, which takes four chunks.
const Shape kShapes[] = {{0, false, 1},     {1, true, 1},      {65536, false, 3},
                         {200001, true, 3}, {65537, false, 2}, {1000, true, 1}};

TEST_F(X25519Interop, AgeOpensWhatWeWriteWithIdentityFilesWeWrite) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(::testing::Message() << shape.size << " bytes, armored " << shape.armored
                                          << ", " << shape.recipients << " recipients");
        std::vector<std::unique_ptr<X25519Identity>> identities(shape.recipients);
        std::vector<X25519Recipient> recipients;
        for (std::size_t i = 0; i < shape.recipients; ++i) {
            ASSERT_EQ(X25519Identity::Generate(identities[i]), EngineStatus::Ok);
            recipients.emplace_back(identities[i]->publicKey());
            const SecureBuffer file = FormatIdentityFile(*identities[i], CreationTime());
            WriteFile(path("id" + std::to_string(i)), {file.data(), file.data() + file.size()});
        }
        // The pointers are taken only once `recipients` is complete, since a growing vector may
        // move its elements.
        std::vector<const Recipient*> list;
        for (const auto& r : recipients) list.push_back(&r);
        const auto plain = RandomBytes(shape.size);
        MemorySource source(plain);
        MemorySink sink;
        StreamOptions options;
        options.armored = shape.armored;
        ASSERT_EQ(EncryptStream(source, sink, list, options).status, EngineStatus::Ok);
        WriteFile(path("ours.age"), sink.bytes());
        for (std::size_t i = 0; i < shape.recipients; ++i) {
            // The output for the previous identity holds the same plaintext, so if left in place
            // it could pass for this identity's result.
            std::filesystem::remove(path("by-age"));
            ASSERT_EQ(RunTool({age_, "-d", "-i", path("id" + std::to_string(i)), "-o",
                               path("by-age"), path("ours.age")}),
                      0);
            // Compared inside EXPECT_TRUE, so that a mismatch does not print the contents of both
            // buffers.
            EXPECT_TRUE(ReadFile(path("by-age")) == plain) << "identity " << i;
        }
    }
}

TEST_F(X25519Interop, WeOpenWhatAgeWritesForAgeKeygensKeys) {
    for (const Shape& shape : kShapes) {
        for (bool recipientsFile : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << shape.size << " bytes, armored " << shape.armored << ", "
                         << shape.recipients << " recipients, recipients file " << recipientsFile);
            // The command grows in order, with the input file last, after the options. For one
            // armored recipient it ends up as: age -e -o theirs.age -r RECIPIENT -a plain.
            std::vector<std::string> argv = {age_, "-e", "-o", path("theirs.age")};
            std::string recipientLines = "# made by age-keygen\n";
            for (std::size_t i = 0; i < shape.recipients; ++i) {
                const std::string key = path("key" + std::to_string(i));
                // The folder is shared by all shapes of the test, so key0 exists from the second
                // round on, and age-keygen does not overwrite an existing file.
                std::filesystem::remove(key);
                ASSERT_EQ(RunTool({keygen_, "-o", key}), 0);
                std::filesystem::remove(key + ".pub");
                ASSERT_EQ(RunTool({keygen_, "-y", "-o", key + ".pub", key}), 0);
                std::string recipient = Text(ReadFile(key + ".pub"));
                // Drops the line end age-keygen writes, which would otherwise become part of the
                // -r argument.
                recipient.pop_back();
                // Collected in both modes: with -r, age never sees these lines, but our own parser
                // reads them below.
                recipientLines += recipient + "\n";
                if (!recipientsFile) argv.insert(argv.end(), {"-r", recipient});
            }
            if (recipientsFile) {
                WriteFile(path("recipients"), Bytes(recipientLines));
                argv.insert(argv.end(), {"-R", path("recipients")});
            }
            if (shape.armored) argv.push_back("-a");
            const auto plain = RandomBytes(shape.size);
            WriteFile(path("plain"), plain);
            argv.push_back(path("plain"));
            std::filesystem::remove(path("theirs.age"));
            ASSERT_EQ(RunTool(argv), 0);
            const auto file = ReadFile(path("theirs.age"));

            // Our recipients-file reader takes what age took.
            RecipientList parsed;
            KeyFileError error;
            ASSERT_EQ(ParseRecipientsFile(recipientLines, parsed, error), EngineStatus::Ok)
                << error.describe();
            // The leading comment line must not count as a recipient.
            EXPECT_EQ(parsed.size(), shape.recipients);
            for (std::size_t i = 0; i < shape.recipients; ++i) {
                IdentityList identities;
                ASSERT_EQ(ParseIdentityFile(Text(ReadFile(path("key" + std::to_string(i)))),
                                            identities, error),
                          EngineStatus::Ok)
                    << error.describe();
                // Recipients keep the order of their lines, so entry i belongs to key file i. This
                // also shows that we derive from the private key the same recipient text
                // age-keygen printed.
                EXPECT_EQ(identities[0]->recipient()->text(), parsed[i]->text());
                MemorySource source(file);
                MemorySink sink;
                const StreamResult r =
                    DecryptStream(source, sink, Pointers<Identity>(identities), StreamOptions{});
                ASSERT_EQ(r.status, EngineStatus::Ok) << r.failure.describe();
                // Default options are passed for both forms, so the decryptor has to recognise
                // armor from the file itself and report it.
                EXPECT_EQ(r.armored, shape.armored);
                EXPECT_TRUE(sink.bytes() == plain) << "key " << i;
            }
        }
    }
}

}  // namespace
}  // namespace tavrin::age
