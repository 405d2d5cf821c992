// The engine's scrypt: the RFC 7914 vectors, agreement with libsodium's scrypt
// on random inputs, and refusal of parameters scrypt is not defined for. Every
// SMix build this processor can run is checked, and a large table gives the
// same key whether it is faulted in on a thread of its own or inline.
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "age/age_scrypt.h"
#include "age_test_support.h"

namespace tavrin::age {
namespace {

using testing::FromHex;
using testing::OnFirstCpus;

std::span<const unsigned char> Bytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The builds this processor runs, by name, and the one picked for it.
std::vector<SMixBuild> Builds() {
    std::vector<SMixBuild> builds = {SMixBuild::Fastest};
    for (SMixBuild build : {SMixBuild::Scalar, SMixBuild::Sse2, SMixBuild::Avx512}) {
        if (SMixBuildAvailable(build)) builds.push_back(build);
    }
    return builds;
}

std::string NameOf(SMixBuild build) {
    switch (build) {
        case SMixBuild::Scalar:
            return "scalar";
        case SMixBuild::Sse2:
            return "SSE2";
        case SMixBuild::Avx512:
            return "AVX-512";
        case SMixBuild::Fastest:
            break;
    }
    return "fastest";
}

TEST(Scrypt, Salsa20_8CoreMatchesTheRfcVector) {
    const auto in = FromHex(
        "7e879a214f3ec9867ca940e641718f26baee555b8c61c1b50df846116dcd3b1d"
        "ee24f319df9b3d8514121e4b5ac5aa3276021d2909c74829edebc68db8b8c25e");
    const auto expected = FromHex(
        "a41f859c6608cc993b81cacb020cef05044b2181a2fd337dfd7b1c6396682f29"
        "b4393168e3c9e6bcfe6bc5b7a06d96bae424cc102c91745c24ad673dc7618f81");
    std::uint32_t words[16], out[16];
    for (int i = 0; i < 16; ++i) {
        words[i] = in[4 * i] | in[4 * i + 1] << 8 | in[4 * i + 2] << 16 |
                   static_cast<std::uint32_t>(in[4 * i + 3]) << 24;
    }
    Salsa20_8Core(words, out);
    std::vector<unsigned char> bytes;
    for (std::uint32_t w : out) {
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(w >> (8 * b)));
    }
    EXPECT_EQ(bytes, expected);
}

// RFC 7914, section 12; the fourth vector (N = 2^20, 1 GiB) is left out here.
TEST(Scrypt, MatchesTheRfcVectors) {
    struct Case {
        const char* passphrase;
        const char* salt;
        ScryptParameters parameters;
        const char* derived;
    };
    const Case cases[] = {
        {"",
         "",
         {16, 1, 1},
         "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
         "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
        {"password",
         "NaCl",
         {1024, 8, 16},
         "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
         "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
        {"pleaseletmein",
         "SodiumChloride",
         {16384, 8, 1},
         "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"
         "d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887"},
    };
    for (const Case& c : cases) {
        for (SMixBuild build : Builds()) {
            SCOPED_TRACE(std::string(c.passphrase) + " N=" + std::to_string(c.parameters.n) + " " +
                         NameOf(build));
            std::vector<unsigned char> out(64);
            ASSERT_EQ(Scrypt(Bytes(c.passphrase), Bytes(c.salt), c.parameters, out, build),
                      EngineStatus::Ok);
            EXPECT_EQ(out, FromHex(c.derived));
        }
    }
}

TEST(Scrypt, AgreesWithLibsodiumOnRandomInputs) {
    ASSERT_GE(sodium_init(), 0);
    std::mt19937 random(7914);
    auto pick = [&](unsigned from, unsigned to) {
        return std::uniform_int_distribution<unsigned>(from, to)(random);
    };
    for (int trial = 0; trial < 60; ++trial) {
        const ScryptParameters parameters{std::uint64_t{1} << pick(1, 11), pick(1, 9), pick(1, 3)};
        std::vector<unsigned char> passphrase(pick(0, 80)), salt(pick(0, 80));
        for (auto& b : passphrase) b = static_cast<unsigned char>(random());
        for (auto& b : salt) b = static_cast<unsigned char>(random());
        std::vector<unsigned char> expected(pick(1, 130));
        static const unsigned char kNothing = 0;  // libsodium wants a pointer even for 0 bytes
        ASSERT_EQ(crypto_pwhash_scryptsalsa208sha256_ll(
                      passphrase.empty() ? &kNothing : passphrase.data(), passphrase.size(),
                      salt.empty() ? &kNothing : salt.data(), salt.size(), parameters.n,
                      parameters.r, parameters.p, expected.data(), expected.size()),
                  0);
        for (SMixBuild build : Builds()) {
            SCOPED_TRACE("trial " + std::to_string(trial) + ": N=" + std::to_string(parameters.n) +
                         " r=" + std::to_string(parameters.r) +
                         " p=" + std::to_string(parameters.p) + " " + NameOf(build));
            std::vector<unsigned char> ours(expected.size());
            ASSERT_EQ(Scrypt(passphrase, salt, parameters, ours, build), EngineStatus::Ok);
            EXPECT_EQ(ours, expected);
        }
    }
}

// A table of 32 MiB or more is faulted in by a thread of its own while the
// first pass writes behind it where the process may use more than one CPU,
// and inline where it may use one. That thread must never touch what the pass
// wrote: both ways give libsodium's key.
TEST(Scrypt, LargeTableGivesLibsodiumsKeyOnOneCpuAndOnTwo) {
    ASSERT_GE(sodium_init(), 0);
    const ScryptParameters parameters{std::uint64_t{1} << 15, 8, 1};  // 32 MiB
    const auto passphrase = Bytes("faulted in aside");
    const auto salt = Bytes("age-encryption.org/v1/scrypt");
    std::vector<unsigned char> expected(32);
    ASSERT_EQ(crypto_pwhash_scryptsalsa208sha256_ll(
                  passphrase.data(), passphrase.size(), salt.data(), salt.size(), parameters.n,
                  parameters.r, parameters.p, expected.data(), expected.size()),
              0);
    for (std::size_t allowed : {std::size_t{1}, std::size_t{2}}) {
        std::vector<unsigned char> ours(expected.size());
        EngineStatus status = EngineStatus::Internal;
        if (!OnFirstCpus(allowed, [&] { status = Scrypt(passphrase, salt, parameters, ours); })) {
            continue;
        }
        ASSERT_EQ(status, EngineStatus::Ok) << allowed << " CPUs";
        EXPECT_EQ(ours, expected) << allowed << " CPUs";
    }
}

// Run in a child of its own (a fresh process): exits with the build the
// first scrypt there picks.
[[noreturn]] void ExitWithThePickedBuild() {
    std::_Exit(static_cast<int>(FastestSMixBuild()));
}

// The pick is made once a process, from TAVRIN_SCRYPT_BUILD where it names a
// build and from a trial otherwise; either way it is a build this processor
// runs, never Fastest itself.
TEST(Scrypt, PicksTheBuildTheEnvironmentNamesOrOneThisProcessorRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<const char*, SMixBuild> named[] = {{"sse2", SMixBuild::Sse2},
                                                       {"scalar", SMixBuild::Scalar}};
    for (const auto& [name, build] : named) {
        ::setenv("TAVRIN_SCRYPT_BUILD", name, 1);
        EXPECT_EXIT(ExitWithThePickedBuild(), ::testing::ExitedWithCode(static_cast<int>(build)),
                    "")
            << name;
    }
    ::unsetenv("TAVRIN_SCRYPT_BUILD");
    const SMixBuild picked = FastestSMixBuild();
    EXPECT_NE(picked, SMixBuild::Fastest);
    EXPECT_TRUE(SMixBuildAvailable(picked)) << NameOf(picked);
}

TEST(Scrypt, RefusesParametersItIsNotDefinedFor) {
    const ScryptParameters refused[] = {
        {0, 8, 1},
        {1, 8, 1},
        {24, 8, 1},
        {16, 0, 1},
        {16, 8, 0},
        {16, 1u << 15, 1u << 15},
        {std::uint64_t{1} << 33, 8, 1},
    };
    std::vector<unsigned char> out(32, 0xAA);
    for (const ScryptParameters& p : refused) {
        SCOPED_TRACE("N=" + std::to_string(p.n) + " r=" + std::to_string(p.r) +
                     " p=" + std::to_string(p.p));
        EXPECT_FALSE(ScryptParametersValid(p));
        EXPECT_EQ(Scrypt(Bytes("pass"), Bytes("salt"), p, out), EngineStatus::BadArgument);
    }
    EXPECT_EQ(out, std::vector<unsigned char>(32, 0xAA)) << "nothing written on refusal";
    std::vector<unsigned char> none;
    EXPECT_EQ(Scrypt(Bytes("pass"), Bytes("salt"), {16, 8, 1}, none), EngineStatus::BadArgument);
}

}  // namespace
}  // namespace tavrin::age
