/*
 * Points the engine at a temporary directory before each test and resets the process-wide key
 * store on both sides of it, so that no key carries over. Tests key a side, write input files, run
 * operations and compare contents or snapshots. The helpers report through GoogleTest, and a
 * failed ASSERT in one of them ends that helper only, not the calling test.
 */
#include "support/engine_fixture.h"

#include <stdlib.h>
#include <fstream>
#include <iterator>
#include <random>

#include "component/key_store.h"

namespace tavrin::test {

void EngineTest::SetUp() {
    EngineSettings settings;
    settings.driveCDirectory = driveC_.string();
    settings.scryptWorkFactor = workFactor_;
    settings.maxScryptWorkFactor = 16;
    ConfigureEncryptionEngine(settings);
    KeyStore::Process().ResetForTesting();
}

void EngineTest::TearDown() {
    KeyStore::Process().ResetForTesting();
}

std::unique_ptr<EncryptionEngine> EngineTest::NewEngine() {
    auto engine = CreateEncryptionEngine();
    EXPECT_NE(engine, nullptr);
    return engine;
}

void EngineTest::KeyText(std::u16string key) {
    ASSERT_EQ(NewEngine()->TextInit(key), ToInt(EngineStatus::Ok));
}

void EngineTest::KeyBinary(std::u16string key) {
    ASSERT_EQ(NewEngine()->BinaryInit(key), ToInt(EngineStatus::Ok));
}

void EngineTest::WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
}

std::string EngineTest::ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name << " missing";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool EngineTest::Exists(const std::string& name) const {
    // symlink_status does not follow links, so a dangling link still counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(PathOf(name)));
}

std::map<std::string, std::string> EngineTest::Snapshot() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(driveC_)) {
        const std::string name = entry.path().filename().string();
        // Links are tested first because is_regular_file follows them and would record the
        // target's bytes as the entry's own.
        if (entry.is_symlink()) {
            entries[name] = "<link " + std::filesystem::read_symlink(entry.path()).string() + ">";
        } else if (entry.is_regular_file()) {
            entries[name] = ReadFile(name);
        } else {
            entries[name] = "<other>";
        }
    }
    return entries;
}

std::string PatternBytes(std::size_t size, unsigned salt) {
    // Size 2 with salt 1 seeds 2 * 7919 + 1 = 15839. Equal arguments give equal bytes, and another
    // salt changes the seed for the same size.
    std::mt19937 random(static_cast<unsigned>(size) * 7919u + salt);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

}  // namespace tavrin::test
