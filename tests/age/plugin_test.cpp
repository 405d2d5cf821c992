// The plugin protocol against test plugins written here: small shell scripts
// installed as age-plugin-NAME into a folder of the test's own, which is
// PATH while the test runs. One plugin does the protocol right (and "wraps"
// the file key in the clear, fit for tests only); the others misbehave, one
// way each.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tavrin/age_cxx.h>
#include "age/age_bech32.h"
#include "age/plugin_process.h"
#include "support/temp_dir.h"

namespace tavrin::age::testing {
namespace {

using Bytes = std::vector<unsigned char>;

// The well-behaved plugin, in both state machines. Its stanza is
// "test-wrap" with the file key as its body. Each run appends the state
// machine's name to $PLUGIN_LOG; with $PLUGIN_GATE set it first waits for a
// line on that FIFO, and with $PLUGIN_ASK it asks the user everything the
// protocol allows and fails unless the answers are the expected ones.
constexpr std::string_view kGoodPlugin = R"(
machine=${1#--age-plugin=}
[ -n "$PLUGIN_LOG" ] && echo "$machine" >> "$PLUGIN_LOG"
key=""; keys=0
while IFS= read -r line; do
  case "$line" in
    "-> done") IFS= read -r _; break ;;
    "-> wrap-file-key") IFS= read -r key ;;
    "-> recipient-stanza 0 test-wrap") IFS= read -r key ;;
    "-> add-recipient "*|"-> add-identity "*) keys=$((keys + 1)); IFS= read -r _ ;;
    *) IFS= read -r _ ;;
  esac
done
answer() { IFS= read -r reply; IFS= read -r body; }
if [ -n "$PLUGIN_GATE" ]; then IFS= read -r _ < "$PLUGIN_GATE"; fi
if [ -n "$PLUGIN_ASK" ]; then
  printf -- '-> msg\ndG91Y2ggaXQ\n'; answer
  [ "$reply" = "-> ok" ] || exit 2
  printf -- '-> request-secret\nUElO\n'; answer
  [ "$body" = "MTIzNA" ] || exit 3
  printf -- '-> request-public\nbmFtZQ\n'; answer
  [ "$body" = "YWxpY2U" ] || exit 4
  printf -- '-> confirm WWVz Tm8\nc3VyZT8\n'; answer
  [ "$reply" = "-> ok yes" ] || exit 5
  printf -- '-> grease-me x\n\n'; answer
  [ "$reply" = "-> unsupported" ] || exit 6
fi
if [ "$machine" = recipient-v1 ]; then
  while [ "$keys" -gt 0 ]; do
    printf -- '-> recipient-stanza 0 test-wrap\n%s\n' "$key"; answer
    keys=$((keys - 1))
  done
elif [ -n "$key" ]; then
  printf -- '-> file-key 0\n%s\n' "$key"; answer
fi
printf -- '-> done\n\n'
)";

// The start every misbehaving plugin shares: it reads the client's first
// phase through its "done".
constexpr std::string_view kReadPhaseOne = R"(
while IFS= read -r line; do
  [ "$line" = "-> done" ] && { IFS= read -r _; break; }
done
)";

class PluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(bin_);
        if (const char* path = std::getenv("PATH")) savedPath_ = path;
        setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), 1);
        SetPluginTimingForTesting({});
        Install("test", kGoodPlugin);
    }
    void TearDown() override {
        setenv("PATH", savedPath_.c_str(), 1);
        unsetenv("PLUGIN_LOG");
        unsetenv("PLUGIN_GATE");
        unsetenv("PLUGIN_ASK");
        SetPluginTimingForTesting({});
        // Every plugin was reaped, whatever it did.
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }

    void Install(const std::string& name, std::string_view script, const std::string& folder = {}) {
        const std::string path = (folder.empty() ? bin_ : folder) + "/age-plugin-" + name;
        std::ofstream(path) << "#!/bin/sh\n" << script;
        chmod(path.c_str(), 0755);
    }
    static std::string Recipient(const std::string& name, unsigned char tag = 1) {
        return bech32::Encode("age1" + name, std::vector<unsigned char>{tag, 2, 3});
    }
    static std::string Identity(const std::string& name, unsigned char tag = 1) {
        return bech32::Upper(
            bech32::Encode("AGE-PLUGIN-" + name + "-", std::vector<unsigned char>{tag, 9}));
    }
    // Encrypts to the named plugin's recipient.
    EngineStatus WrapWith(const std::string& name) const {
        age::Recipients to;
        EXPECT_EQ(to.add(Recipient(name)), EngineStatus::Ok);
        Bytes file;
        return age::EncryptMemory(to, age::Format::Binary, plain_, file);
    }
    // Decrypts, with the named plugin's identity, a file made by the good plugin.
    EngineStatus UnwrapWith(const std::string& name) const {
        age::Recipients good;
        EXPECT_EQ(good.add(Recipient("test")), EngineStatus::Ok);
        Bytes file, back;
        EXPECT_EQ(age::EncryptMemory(good, age::Format::Binary, plain_, file), EngineStatus::Ok);
        age::Identities ids;
        EXPECT_EQ(ids.add(Identity(name)), EngineStatus::Ok);
        return age::DecryptMemory(ids, file, back);
    }
    static int RunsLogged(const std::string& log) {
        std::ifstream in(log);
        int runs = 0;
        for (std::string line; std::getline(in, line);) ++runs;
        return runs;
    }

    test::TempDir dir_;
    std::string bin_ = dir_ / "bin";
    std::string savedPath_;
    const Bytes plain_ = {'p', 'l', 'u', 'g', 'i', 'n'};
};

// What the tests' user answers, and what it was told.
class ScriptedUser : public PluginUi {
  public:
    bool display(std::string_view plugin, std::string_view message) override {
        told += std::string(plugin) + ": " + std::string(message) + "\n";
        return true;
    }
    bool request(std::string_view, std::string_view prompt, bool secret, std::span<char> answer,
                 std::size_t& length) override {
        const std::string_view reply = secret ? "1234" : "alice";
        told += std::string(secret ? "secret " : "public ") + std::string(prompt) + "\n";
        length = reply.copy(answer.data(), answer.size());
        return true;
    }
    bool confirm(std::string_view, std::string_view message, std::string_view yes,
                 std::string_view no, bool& choseYes) override {
        told += std::string(message) + " [" + std::string(yes) + "/" + std::string(no) + "]\n";
        choseYes = true;
        return true;
    }
    void waiting(std::string_view plugin) override {
        ++waits;
        if (!gate.empty()) std::ofstream(gate) << "go\n";
        told += "waiting for " + std::string(plugin) + "\n";
    }

    std::string told;
    std::string gate;
    int waits = 0;
};

TEST_F(PluginTest, RoundTripWithOneRunPerPluginAndFile) {
    const std::string log = dir_ / "runs";
    setenv("PLUGIN_LOG", log.c_str(), 1);
    age::Recipients to;
    age::Identities mine;
    ASSERT_EQ(mine.generate(), EngineStatus::Ok);
    ASSERT_EQ(to.add(Recipient("test", 1)), EngineStatus::Ok) << age::LastError();
    ASSERT_EQ(to.addIdentities(mine), EngineStatus::Ok);
    ASSERT_EQ(to.add(Recipient("test", 2)), EngineStatus::Ok);
    Bytes file;
    ASSERT_EQ(age::EncryptMemory(to, age::Format::Binary, plain_, file), EngineStatus::Ok)
        << age::LastError();
    const std::string text(file.begin(), file.end());
    // Both plugin recipients in one run, with a stanza each beside X25519's.
    EXPECT_EQ(RunsLogged(log), 1);
    EXPECT_NE(text.find("-> X25519 "), std::string::npos);
    EXPECT_NE(text.find("-> test-wrap\n"), text.rfind("-> test-wrap\n"));

    age::Identities ids;
    ASSERT_EQ(ids.add(Identity("TEST", 1)), EngineStatus::Ok) << age::LastError();
    ASSERT_EQ(ids.add(Identity("TEST", 2)), EngineStatus::Ok);
    Bytes back;
    ASSERT_EQ(age::DecryptMemory(ids, file, back), EngineStatus::Ok) << age::LastError();
    EXPECT_EQ(back, plain_);
    EXPECT_EQ(RunsLogged(log), 2) << "both identities in one run";
    // And the X25519 identity opens it without running the plugin.
    ASSERT_EQ(age::DecryptMemory(mine, file, back), EngineStatus::Ok);
    EXPECT_EQ(RunsLogged(log), 2);
}

// age -j NAME: the plugin without identity data, encrypting through
// add-identity and decrypting with it.
TEST_F(PluginTest, PluginWithoutDataEncryptsAndDecrypts) {
    age::Identities plugin;
    ASSERT_EQ(plugin.addPlugin("test"), EngineStatus::Ok);
    age::Recipients to;
    ASSERT_EQ(to.addIdentities(plugin), EngineStatus::Ok);
    Bytes file, back;
    ASSERT_EQ(age::EncryptMemory(to, age::Format::Armored, plain_, file), EngineStatus::Ok)
        << age::LastError();
    ASSERT_EQ(age::DecryptMemory(plugin, file, back), EngineStatus::Ok) << age::LastError();
    EXPECT_EQ(back, plain_);
    for (const char* bad : {"", "../test", "a b", "x/y"}) {
        EXPECT_EQ(plugin.addPlugin(bad), EngineStatus::BadArgument) << bad;
    }
}

TEST_F(PluginTest, QuestionsGoToTheCallerAndUnknownCommandsAreUnsupported) {
    setenv("PLUGIN_ASK", "1", 1);
    ScriptedUser user;
    age::Recipients to;
    ASSERT_EQ(to.setPluginUi(&user), EngineStatus::Ok);
    ASSERT_EQ(to.add(Recipient("test")), EngineStatus::Ok);
    Bytes file;
    ASSERT_EQ(age::EncryptMemory(to, age::Format::Binary, plain_, file), EngineStatus::Ok)
        << age::LastError();
    EXPECT_EQ(user.told, "test: touch it\nsecret PIN\npublic name\nsure? [Yes/No]\n");

    // Without a user interface every question is refused, and this plugin
    // gives up on that.
    age::Recipients unattended;
    ASSERT_EQ(unattended.add(Recipient("test")), EngineStatus::Ok);
    EXPECT_EQ(age::EncryptMemory(unattended, age::Format::Binary, plain_, file),
              EngineStatus::PluginFailed);
    EXPECT_NE(age::LastError().find("age-plugin-test: exited before"), std::string::npos)
        << age::LastError();
}

// The announcement of a silent plugin, without depending on time: the
// plugin waits on a FIFO that only the announcement opens for it.
TEST_F(PluginTest, SilentPluginIsAnnouncedOnce) {
    const std::string gate = dir_ / "gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    setenv("PLUGIN_GATE", gate.c_str(), 1);
    SetPluginTimingForTesting({std::chrono::milliseconds(0), std::chrono::minutes(1)});
    ScriptedUser user;
    user.gate = gate;
    age::Identities plugin;
    ASSERT_EQ(plugin.addPlugin("test"), EngineStatus::Ok);
    age::Recipients to;
    ASSERT_EQ(to.setPluginUi(&user), EngineStatus::Ok);
    ASSERT_EQ(to.addIdentities(plugin), EngineStatus::Ok);
    Bytes file;
    ASSERT_EQ(age::EncryptMemory(to, age::Format::Binary, plain_, file), EngineStatus::Ok)
        << age::LastError();
    EXPECT_EQ(user.waits, 1);
    EXPECT_EQ(user.told, "waiting for test\n");
}

TEST_F(PluginTest, PluginIsLookedUpInAbsolutePathFoldersOnly) {
    // A plugin in the working directory, reachable through an empty and a
    // relative entry of PATH, is never run.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    Install("here", kGoodPlugin, dir_.path().string());
    std::filesystem::create_directory(dir_ / "rel");
    Install("here", kGoodPlugin, dir_ / "rel");
    setenv("PATH", ":.:rel:/usr/bin:/bin", 1);
    EXPECT_EQ(WrapWith("here"), EngineStatus::PluginFailed);
    std::filesystem::current_path(before);
    EXPECT_NE(age::LastError().find("age-plugin-here: not found in the folders of PATH"),
              std::string::npos)
        << age::LastError();
}

// One plugin a misbehaviour, when wrapping and when unwrapping: each ends
// in PluginFailed naming the plugin and what it did.
TEST_F(PluginTest, MisbehavingPluginsEndInClearErrors) {
    struct Case {
        const char* name;
        std::string afterPhaseOne;
        const char* said;
    };
    const std::string error =
        "printf -- '-> error internal\\nbm8gdG9rZW4\\n'; read -r _; read -r _;";
    const Case cases[] = {
        {"garbage", "echo 'hello there'", "not a plugin message"},
        {"huge", "head -c 100000 /dev/zero | tr '\\000' a", "a line is too long"},
        {"exits", "exit 3", "exited before the conversation ended"},
        {"erring", error + " printf -- '-> done\\n\\n'", "internal: no token"},
        {"badbody", "printf -- '-> msg\\n====\\n'", "not canonical base64"},
        {"silent", "exec sleep 600", "said nothing for"},
    };
    SetPluginTimingForTesting({std::chrono::minutes(1), std::chrono::milliseconds(200)});
    for (const Case& c : cases) {
        Install(c.name, std::string(kReadPhaseOne) + c.afterPhaseOne + "\n");
        EXPECT_EQ(WrapWith(c.name), EngineStatus::PluginFailed) << c.name;
        EXPECT_NE(age::LastError().find("age-plugin-" + std::string(c.name) + ": "),
                  std::string::npos)
            << age::LastError();
        EXPECT_NE(age::LastError().find(c.said), std::string::npos) << age::LastError();
        EXPECT_EQ(UnwrapWith(c.name), EngineStatus::PluginFailed) << c.name;
        EXPECT_NE(age::LastError().find(c.said), std::string::npos) << age::LastError();
    }
}

// Stanzas and keys a plugin sends that do not fit what it was given.
TEST_F(PluginTest, AnswersForTheWrongFileOrOfTheWrongFormAreRefused) {
    struct Case {
        const char* name;
        const char* recipientSide;
        const char* wrapping;
        const char* identitySide;
        EngineStatus unwrapping;
        const char* unwrapSaid;
    };
    const Case cases[] = {
        {"otherfile", "printf -- '-> recipient-stanza 1 x\\nAAAA\\n'",
         "sent a stanza for a file it was not given",
         "printf -- '-> file-key 1\\nAAAAAAAAAAAAAAAAAAAAAA\\n'", EngineStatus::PluginFailed,
         "sent a file key for a file it was not given"},
        {"short", "printf -- '-> done\\n\\n'", "wrapped the file key in 0 stanzas for 1 keys",
         "printf -- '-> file-key 0\\nAAAA\\n'", EngineStatus::PluginFailed,
         "sent a file key of the wrong size"},
        {"wrongkey", "printf -- '-> recipient-stanza 0\\nAAAA\\n'", "sent a stanza without a type",
         "printf -- '-> file-key 0\\nAAAAAAAAAAAAAAAAAAAAAA\\n'; read -r _; read -r _; "
         "printf -- '-> done\\n\\n'",
         EngineStatus::HeaderMac, "MAC"},
        {"nokey", "printf -- '-> done\\n\\n'", "stanzas for 1 keys", "printf -- '-> done\\n\\n'",
         EngineStatus::NoIdentityMatched, "no identity matched"},
    };
    for (const Case& c : cases) {
        const std::string script =
            std::string(kReadPhaseOne) + "if [ \"$1\" = --age-plugin=recipient-v1 ]; then " +
            c.recipientSide + "; else " + c.identitySide + "; fi\n" + "read -r _; read -r _\n";
        Install(c.name, script);
        EXPECT_EQ(WrapWith(c.name), EngineStatus::PluginFailed) << c.name;
        EXPECT_NE(age::LastError().find(c.wrapping), std::string::npos) << age::LastError();
        EXPECT_EQ(UnwrapWith(c.name), c.unwrapping) << c.name << ": " << age::LastError();
        EXPECT_NE(age::LastError().find(c.unwrapSaid), std::string::npos) << age::LastError();
    }
}

// A plugin that exits without reading while a long first phase is written
// to it: the write fails (EPIPE), never a SIGPIPE that ends the program.
TEST_F(PluginTest, PluginThatStopsReadingIsAnErrorNotASignal) {
    Install("quits", "exit 0\n");
    age::Recipients to;
    for (int i = 0; i < 1500; ++i) {
        age::Identities id;
        ASSERT_EQ(id.generate(), EngineStatus::Ok);
        ASSERT_EQ(to.addIdentities(id), EngineStatus::Ok);
    }
    ASSERT_EQ(to.add(Recipient("test")), EngineStatus::Ok);
    Bytes file, back;
    ASSERT_EQ(age::EncryptMemory(to, age::Format::Binary, plain_, file), EngineStatus::Ok);
    ASSERT_GT(file.size(), 128u * 1024) << "more than a pipe holds";
    age::Identities quits;
    ASSERT_EQ(quits.addPlugin("quits"), EngineStatus::Ok);
    EXPECT_EQ(age::DecryptMemory(quits, file, back), EngineStatus::PluginFailed);
    EXPECT_NE(age::LastError().find("age-plugin-quits: "), std::string::npos) << age::LastError();
}

TEST_F(PluginTest, DescriptorsAreClosedAfterEveryRun) {
    const auto open = [] { return test::Entries("/proc/self/fd").size(); };
    const std::size_t before = open();
    Install("exits", std::string(kReadPhaseOne) + "exit 1\n");
    EXPECT_EQ(WrapWith("test"), EngineStatus::Ok);
    EXPECT_EQ(WrapWith("exits"), EngineStatus::PluginFailed);
    EXPECT_EQ(WrapWith("missing"), EngineStatus::PluginFailed);
    EXPECT_EQ(UnwrapWith("exits"), EngineStatus::PluginFailed);
    EXPECT_EQ(open(), before);
}

}  // namespace
}  // namespace tavrin::age::testing
