// A fresh engine world per test: its own temporary drive C: directory, a low
// scrypt work factor, and a key store back in its fresh-process state.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <tavrin/encryption_engine.h>
#include "support/temp_dir.h"

namespace tavrin::test {

inline constexpr char16_t kTextKey[] = u"12345678";
inline constexpr char16_t kBinaryKey[] = u"987654321";

class EngineTest : public ::testing::Test {
  public:
    std::unique_ptr<EncryptionEngine> NewEngine();
    // Keys one side through a fresh instance; fails the test on a bad status.
    void KeyText(std::u16string key = kTextKey);
    void KeyBinary(std::u16string key = kBinaryKey);

    std::filesystem::path PathOf(const std::string& name) const { return driveC_ / name; }
    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;
    bool Exists(const std::string& name) const;
    // Every entry of drive C: with its content ("<dir>" for directories), to
    // show that a failed operation touched nothing.
    std::map<std::string, std::string> Snapshot() const;

  protected:
    void SetUp() override;
    void TearDown() override;

    TempDir temp_;
    const std::filesystem::path driveC_ = temp_.path();
    int workFactor_ = 10;
};

// Random bytes of the given size (deterministic per size).
std::string PatternBytes(std::size_t size, unsigned salt = 0);

}  // namespace tavrin::test
