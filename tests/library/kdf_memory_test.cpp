// The key derivations' memory budget through the public interface: a default
// that lets every accepted work factor run, a lower budget or a smaller
// machine refusing a factor up front with a sentence that says why, and a
// file whose factor the budget cannot hold refused before its passphrase is
// tried.
#include <sys/resource.h>

#include <tavrin/age_cxx.h>
#include <tavrin/kdf_limits.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "library_test_support.h"

namespace tavrin::library_test {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Puts the budget back as the other tests expect it.
class KdfMemoryTest : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(age::SetKdfMemoryBudget(saved_), EngineStatus::Ok); }

  private:
    std::uint64_t saved_ = age::KdfMemoryBudget();
};

TEST_F(KdfMemoryTest, TheDefaultLetsEveryAcceptedWorkFactorRun) {
    EXPECT_GE(age::KdfMemoryBudget(), ScryptTableBytes(kMaxScryptWorkFactor));
    for (int factor = 1; factor <= kMaxScryptWorkFactor; ++factor) {
        EXPECT_EQ(age::CheckWorkFactor(factor), EngineStatus::Ok)
            << factor << ": " << age::LastError();
    }
    for (int factor = kMinScryptWorkFactor; factor <= kMaxScryptWorkFactor; ++factor) {
        age::Recipients to;
        EXPECT_EQ(to.addPassphrase(kPassphrase, factor), EngineStatus::Ok)
            << factor << ": " << age::LastError();
    }
    EXPECT_EQ(age::CheckWorkFactor(kMaxScryptWorkFactor + 1), EngineStatus::WorkFactorTooHigh);
    EXPECT_NE(age::LastError().find("work factor 23 is above the highest accepted, 22"),
              std::string::npos)
        << age::LastError();
    EXPECT_EQ(age::CheckWorkFactor(0), EngineStatus::BadArgument);
}

// What was accepted is what runs: a passphrase at 2^21 (2 GiB) encrypts.
TEST_F(KdfMemoryTest, APassphraseAtWorkFactor21EncryptsByDefault) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer shadows each byte of the 2 GiB table several times over";
#endif
    age::Recipients to;
    ASSERT_EQ(to.addPassphrase(kPassphrase, 21), EngineStatus::Ok) << age::LastError();
    Bytes file;
    ASSERT_EQ(age::EncryptMemory(to, age::Format::Binary, Pattern(100), file), EngineStatus::Ok)
        << age::LastError();
    EXPECT_NE(std::string(file.begin(), file.end()).find(" 21\n"), std::string::npos);
}

TEST_F(KdfMemoryTest, ALowerBudgetRefusesAFactorWhenItIsAddedAndSaysWhy) {
    ASSERT_EQ(age::SetKdfMemoryBudget(kGiB), EngineStatus::Ok);
    EXPECT_EQ(age::KdfMemoryBudget(), kGiB);
    age::Recipients to;
    EXPECT_EQ(to.addPassphrase(kPassphrase, 21), EngineStatus::KdfOverBudget);
    EXPECT_EQ(age::LastError(),
              "adding a passphrase recipient: scrypt work factor 21 needs 2 GiB of memory, more "
              "than the key derivations' memory budget of 1 GiB "
              "(tavrin_age_set_kdf_memory_budget raises it)");
    EXPECT_EQ(to.count(), 0u);
    EXPECT_EQ(to.addPassphrase(kPassphrase, 20), EngineStatus::Ok) << age::LastError();
    EXPECT_EQ(age::CheckWorkFactor(21), EngineStatus::KdfOverBudget);

    EXPECT_EQ(age::SetKdfMemoryBudget(kMinKdfMemoryBudget - 1), EngineStatus::BadArgument);
    EXPECT_EQ(age::KdfMemoryBudget(), kGiB);
}

TEST_F(KdfMemoryTest, AFileWhoseFactorTheBudgetCannotHoldIsRefusedBeforeAnyWork) {
    age::Recipients to;
    ASSERT_EQ(to.addPassphrase(kPassphrase, 17), EngineStatus::Ok);  // 128 MiB
    Bytes file;
    ASSERT_EQ(age::EncryptMemory(to, age::Format::Binary, Pattern(10), file), EngineStatus::Ok);
    ASSERT_EQ(age::SetKdfMemoryBudget(kMinKdfMemoryBudget), EngineStatus::Ok);
    Bytes plain;
    EXPECT_EQ(age::DecryptMemory(PassphraseIdentities(), file, plain), EngineStatus::KdfOverBudget);
    EXPECT_TRUE(plain.empty());
}

// The process's own mappings, as the limit on its data counts them.
std::uint64_t DataInUse() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmData:", 0) == 0) return std::stoull(line.substr(7)) << 10;
    }
    return 0;
}

// Run in a child: with a limit on its data that no table of 2^18 fits under,
// a small factor still runs and 2^18 is refused when added. Exits 0 with the
// sentence on stderr, or with the number of the step that went wrong.
[[noreturn]] void CheckUnderDataLimit(std::uint64_t bytes) {
    const rlimit limit{bytes, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) std::_Exit(2);
    if (age::CheckWorkFactor(kMinScryptWorkFactor) != EngineStatus::Ok) std::_Exit(3);
    age::Recipients to;
    if (to.addPassphrase(kPassphrase, 18) != EngineStatus::KdfOverBudget) std::_Exit(4);
    std::cerr << age::LastError() << std::endl;
    std::_Exit(0);
}

TEST(KdfMachineMemory, AFactorLargerThanTheProcessMayEverHoldIsRefusedUpFront) {
    const std::uint64_t inUse = DataInUse();
    if (inUse == 0 || inUse > kGiB) {
        GTEST_SKIP() << "the process's own mappings (" << inUse
                     << " bytes, a sanitizer's shadow?) leave no limit under a work factor's table";
    }
    EXPECT_EXIT(CheckUnderDataLimit(inUse + (std::uint64_t{64} << 20)),
                ::testing::ExitedWithCode(0),
                "scrypt work factor 18 needs 256 MiB of memory, more than this machine can give "
                "the process");
}

}  // namespace
}  // namespace tavrin::library_test
