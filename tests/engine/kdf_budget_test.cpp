// The memory budget of key derivations: waiting in order, refusing what could
// never fit, and the engine's settings and operations around it.
#include <gtest/gtest.h>

#include <sodium.h>

#include <future>
#include <string>
#include <thread>

#include "age/kdf_budget.h"
#include "component/key_store.h"
#include "support/engine_fixture.h"

namespace tavrin::test {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Waits (bounded) until `count` reservations wait in `budget`.
bool WaitersReach(const KdfBudget& budget, int count) {
    for (int i = 0; i < 20000 && budget.Waiting() != count; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return budget.Waiting() == count;
}

TEST(KdfBudget, WaitsForRoomInOrderOfArrivalAndRefusesWhatCouldNeverFit) {
    KdfBudget budget(100);
    KdfBudget::Reservation held;
    ASSERT_EQ(budget.Reserve(60, held), EngineStatus::Ok);
    KdfBudget::Reservation tooLarge;
    EXPECT_EQ(budget.Reserve(101, tooLarge), EngineStatus::KdfOverBudget);
    EXPECT_EQ(tooLarge.bytes(), 0u);

    // A large reservation waits; a small one behind it waits too, though it
    // would fit beside the one held, so the large one is never passed over.
    KdfBudget::Reservation large, small;
    auto first = std::async(std::launch::async, [&] { return budget.Reserve(70, large); });
    ASSERT_TRUE(WaitersReach(budget, 1));
    auto second = std::async(std::launch::async, [&] { return budget.Reserve(30, small); });
    ASSERT_TRUE(WaitersReach(budget, 2));
    EXPECT_EQ(budget.InUse(), 60u);

    held.release();
    EXPECT_EQ(first.get(), EngineStatus::Ok);
    EXPECT_EQ(second.get(), EngineStatus::Ok);
    EXPECT_EQ(budget.InUse(), 100u);
    EXPECT_EQ(budget.PeakInUse(), 100u);
    large.release();
    small.release();
    EXPECT_EQ(budget.InUse(), 0u);
}

TEST(KdfBudget, AWaiterTheShrunkBudgetCanNeverHoldIsRefused) {
    KdfBudget budget(100);
    KdfBudget::Reservation held, waiting;
    ASSERT_EQ(budget.Reserve(50, held), EngineStatus::Ok);
    auto blocked = std::async(std::launch::async, [&] { return budget.Reserve(80, waiting); });
    ASSERT_TRUE(WaitersReach(budget, 1));
    budget.SetCapacity(60);
    EXPECT_EQ(blocked.get(), EngineStatus::KdfOverBudget);
    EXPECT_EQ(budget.Waiting(), 0);
    // The one behind it in line is not held up by its place.
    KdfBudget::Reservation next;
    EXPECT_EQ(budget.Reserve(10, next), EngineStatus::Ok);
    EXPECT_EQ(budget.InUse(), 60u);
}

class KdfBudgetEngineTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        WriteFile("test.txt", PatternBytes(3000));
    }
    std::int32_t Run(std::int32_t (EncryptionEngine::*op)(EngineArg&), std::u16string text) {
        EngineArg arg = std::move(text);
        return ((*NewEngine()).*op)(arg);
    }
    EngineSettings Settings(int workFactor, std::uint64_t budget) const {
        EngineSettings settings;
        settings.driveCDirectory = driveC_.string();
        settings.scryptWorkFactor = workFactor;
        settings.kdfMemoryBudget = budget;
        return settings;
    }
};

TEST_F(KdfBudgetEngineTest, SettingsOutOfRangeAreRefusedAndChangeNothing) {
    struct Case {
        const char* name;
        void (*spoil)(EngineSettings&);
    };
    const Case cases[] = {
        {"work factor 9 for new files", [](EngineSettings& s) { s.scryptWorkFactor = 9; }},
        {"work factor 23 for new files", [](EngineSettings& s) { s.scryptWorkFactor = 23; }},
        {"decryption limit 0", [](EngineSettings& s) { s.maxScryptWorkFactor = 0; }},
        {"decryption limit 23", [](EngineSettings& s) { s.maxScryptWorkFactor = 23; }},
        {"budget below one token key",
         [](EngineSettings& s) { s.kdfMemoryBudget = kMinKdfMemoryBudget - 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSettings refused = Settings(12, 2 * kMinKdfMemoryBudget);
        refused.driveCDirectory = "/nonexistent-drive-c";
        c.spoil(refused);
        EXPECT_EQ(ConfigureEncryptionEngine(refused), ToInt(EngineStatus::SettingsRefused));
        EXPECT_EQ(KdfBudget::Process().Capacity(), kDefaultKdfMemoryBudget);
    }
    // Still the fixture's drive C: and work factor.
    KeyBinary();
    ASSERT_EQ(Run(&EncryptionEngine::EncryptBinaryFile, u"c:\\test.txt c:\\test.bin"), 0);
    const std::string header = ReadFile("test.bin").substr(0, 64);
    EXPECT_NE(header.find(" 10\n"), std::string::npos) << header;

    EXPECT_EQ(ConfigureEncryptionEngine(Settings(kMinScryptWorkFactor, kMinKdfMemoryBudget)), 0);
    EXPECT_EQ(KdfBudget::Process().Capacity(), kMinKdfMemoryBudget);
}

// A work factor whose table exceeds the whole budget fails at once, in both
// directions, and writes nothing.
TEST_F(KdfBudgetEngineTest, WorkFactorBeyondTheBudgetIsRefusedWithItsOwnStatus) {
    KeyBinary();
    ASSERT_EQ(ConfigureEncryptionEngine(Settings(17, ScryptTableBytes(17))), 0);
    ASSERT_EQ(Run(&EncryptionEngine::EncryptBinaryFile, u"c:\\test.txt c:\\wf17.bin"), 0);

    EngineSettings tight = Settings(17, ScryptTableBytes(16));
    tight.maxScryptWorkFactor = kMaxScryptWorkFactor;
    ASSERT_EQ(ConfigureEncryptionEngine(tight), 0);
    const auto before = Snapshot();
    KdfBudget::Process().ResetPeakForTesting();
    EXPECT_EQ(Run(&EncryptionEngine::EncryptBinaryFile, u"c:\\test.txt c:\\new.bin"),
              ToInt(EngineStatus::KdfOverBudget));
    EXPECT_EQ(Run(&EncryptionEngine::DecryptBinaryFile, u"c:\\wf17.bin c:\\back.txt"),
              ToInt(EngineStatus::KdfOverBudget));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(KdfBudget::Process().PeakInUse(), 0u) << "nothing was derived";

    ASSERT_EQ(ConfigureEncryptionEngine(Settings(17, ScryptTableBytes(17))), 0);
    ASSERT_EQ(Run(&EncryptionEngine::DecryptBinaryFile, u"c:\\wf17.bin c:\\back.txt"), 0);
    EXPECT_EQ(ReadFile("back.txt"), ReadFile("test.txt"));
}

// Init derives nothing, so a process that only works on files never runs
// Argon2id: each file operation holds scrypt's table alone.
TEST_F(KdfBudgetEngineTest, FileOperationsRunNoTokenKeyDerivation) {
    const auto derivations = KeyStore::Process().DerivationsForTesting();
    KeyText();
    KeyBinary();
    KdfBudget::Process().ResetPeakForTesting();
    ASSERT_EQ(Run(&EncryptionEngine::EncryptTextFile, u"c:\\test.txt"), 0);
    ASSERT_EQ(Run(&EncryptionEngine::DecryptTextFile, u"c:\\test.enc"), 0);
    ASSERT_EQ(Run(&EncryptionEngine::EncryptBinaryFile, u"c:\\test.txt c:\\test.bin"), 0);
    ASSERT_EQ(Run(&EncryptionEngine::DecryptBinaryFile, u"c:\\test.bin c:\\test.bdc"), 0);
    EXPECT_EQ(KeyStore::Process().DerivationsForTesting(), derivations);
    EXPECT_EQ(KdfBudget::Process().PeakInUse(), ScryptTableBytes(workFactor_));

    // The first token operation derives its side's key, within the budget.
    EngineArg arg = u"token";
    ASSERT_EQ(NewEngine()->EncryptText(arg), 0);
    EXPECT_EQ(KeyStore::Process().DerivationsForTesting(), derivations + 1);
    EXPECT_EQ(KdfBudget::Process().PeakInUse(), crypto_pwhash_MEMLIMIT_INTERACTIVE);
    EXPECT_EQ(KdfBudget::Process().InUse(), 0u);
}

}  // namespace
}  // namespace tavrin::test
