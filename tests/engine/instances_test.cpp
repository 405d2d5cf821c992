// Instances are counted, and keying lasts across instances and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "component/live_instances.h"
#include "support/engine_fixture.h"

namespace tavrin::test {
namespace {

// These tests count live engine objects and check that keys belong to the process, not to the
// instance that set them. Main threads key both sides through short-lived engines, then workers
// create their own engines and seal and open values in place. Workers report through a shared
// atomic counter, which the main thread reads only after joining them.
class InstancesTest : public EngineTest {};

TEST_F(InstancesTest, LiveInstancesAreCounted) {
    // Counts are compared with this starting value, so the test does not assume that no engine was
    // alive before it.
    const int base = LiveEncryptionEngineInstances();
    {
        auto first = NewEngine();
        EXPECT_EQ(LiveEncryptionEngineInstances(), base + 1);
        auto second = NewEngine();
        EXPECT_EQ(LiveEncryptionEngineInstances(), base + 2);
        first.reset();
        EXPECT_EQ(LiveEncryptionEngineInstances(), base + 1);
    }
    EXPECT_EQ(LiveEncryptionEngineInstances(), base);
}

TEST_F(InstancesTest, KeyingPersistsAcrossInstancesAndThreads) {
    KeyText();    // through one instance, gone now
    KeyBinary();  // through another
    constexpr int kThreads = 8;
    constexpr int kRounds = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied because the loop goes on changing t; the counter can be
        // captured by reference because the joins below end the threads before it goes out of
        // scope.
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < kRounds; ++round) {
                auto engine = CreateEncryptionEngine();
                const std::u16string plain =
                    u"thread " + std::u16string(1, static_cast<char16_t>(u'A' + t));
                EngineArg arg = plain;
                // Neighbouring threads start on opposite sides and swap each round: thread 0
                // begins with text, thread 1 with binary.
                const bool text = (round + t) % 2 == 0;
                const auto enc = text ? engine->EncryptText(arg) : engine->EncryptBinary(arg);
                const auto dec = text ? engine->DecryptText(arg) : engine->DecryptBinary(arg);
                if (enc != 0 || dec != 0 || arg != plain) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(InstancesTest, ConcurrentKeyingAndUseOfBothSides) {
    // Threads key the sides again (same keys) while others use them.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Both sides are keyed first because even-numbered threads key only the binary side, yet use
    // the text side straight away.
    KeyText();
    KeyBinary();
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 4; ++round) {
                auto engine = CreateEncryptionEngine();
                EngineArg key = t % 2 ? u"12345678" : u"987654321";
                if ((t % 2 ? engine->TextInit(key) : engine->BinaryInit(key)) != 0) ++failures;
                EngineArg arg = u"x";
                if (engine->EncryptText(arg) != 0 || engine->DecryptText(arg) != 0 || arg != u"x")
                    ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace tavrin::test
