// Identity files of many thousand keys: every key stays in guarded memory,
// but the keys share guarded blocks instead of each taking pages, guard pages
// and a locked mapping of its own (100,001 identities took 822 MB and 14 s).
// The mappings the process holds are counted, which no timing sways.
#include <fstream>
#include <string>

#include "library_test_support.h"

namespace tavrin::library_test {
namespace {

std::size_t Mappings() {
    std::ifstream maps("/proc/self/maps");
    std::size_t lines = 0;
    for (std::string line; std::getline(maps, line);) ++lines;
    return lines;
}

TEST(ManyIdentities, ShareGuardedBlocksAndOpenTheFile) {
    constexpr std::size_t kIdentities = 20000;
    std::string file;
    std::string last;
    for (std::size_t i = 0; i < kIdentities; ++i) {
        char identity[TAVRIN_AGE_X25519_IDENTITY_SIZE];
        char recipient[TAVRIN_AGE_X25519_RECIPIENT_SIZE];
        ASSERT_EQ(tavrin_age_x25519_generate(identity, recipient), TAVRIN_OK);
        file += std::string(identity) + "\n";
        last = recipient;
    }
    age::Recipients to;
    ASSERT_EQ(to.add(last), EngineStatus::Ok);
    const Bytes plain = Pattern(5000);
    Bytes encrypted;
    ASSERT_EQ(age::EncryptMemory(to, age::Format::Binary, plain, encrypted), EngineStatus::Ok);

    const std::size_t before = Mappings();
    age::Identities ids;
    ASSERT_EQ(ids.addFile(file), EngineStatus::Ok) << age::LastError();
    // A block of its own per key made three mappings a key (the block and
    // its two guard pages); shared blocks of 1024 keys make a few dozen.
    EXPECT_LT(Mappings() - before, kIdentities / 100) << "mappings for " << kIdentities << " keys";
    Bytes back;
    ASSERT_EQ(age::DecryptMemory(ids, encrypted, back), EngineStatus::Ok) << age::LastError();
    EXPECT_EQ(back, plain);
}

}  // namespace
}  // namespace tavrin::library_test
