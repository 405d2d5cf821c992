// The public age test vectors, each decrypted with the identities and
// passphrases it names, checked for its result class and for the hash of the
// plaintext released: all of them, the hybrid post-quantum ones included. The
// build names their folder (TAVRIN_AGE_TESTKIT); without one they are
// skipped, never failed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/age.h>
#include "age/age_core.h"
#include "age/key_types.h"
#include "age_test_support.h"

namespace tavrin::age {
namespace {

using testing::HashingSink;

namespace fs = std::filesystem;

constexpr std::string_view kTestkit = TAVRIN_AGE_TESTKIT;
constexpr std::string_view kNoTestkit =
    "no age test vectors: configure with -DTAVRIN_AGE_TESTKIT=FOLDER to run them";

struct Vector {
    std::string name;
    std::string expect;
    std::string payloadHash;
    std::vector<std::string> passphrases;
    std::vector<std::string> identities;
    std::string fileKeyHex;
    bool compressed = false;
    std::string unknownKey;
    std::vector<unsigned char> file;
};

std::vector<unsigned char> Inflate(const std::vector<unsigned char>& in) {
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    std::vector<unsigned char> out;
    unsigned char buf[1 << 16];
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int rc;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    } while (rc == Z_OK);
    inflateEnd(&z);
    EXPECT_EQ(rc, Z_STREAM_END) << "bad zlib data";
    return out;
}

Vector Load(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> all((std::istreambuf_iterator<char>(f)), {});
    Vector v;
    v.name = path.filename().string();
    std::size_t pos = 0;
    while (pos < all.size()) {
        const auto nl = std::find(all.begin() + static_cast<long>(pos), all.end(), '\n');
        const std::string line(all.begin() + static_cast<long>(pos), nl);
        pos = static_cast<std::size_t>(nl - all.begin()) + 1;
        if (line.empty()) break;
        const std::size_t colon = line.find(": ");
        const std::string key = line.substr(0, colon);
        const std::string value = colon == std::string::npos ? "" : line.substr(colon + 2);
        if (key == "expect")
            v.expect = value;
        else if (key == "payload")
            v.payloadHash = value;
        else if (key == "passphrase")
            v.passphrases.push_back(value);
        else if (key == "identity")
            v.identities.push_back(value);
        else if (key == "file key")
            v.fileKeyHex = value;
        else if (key == "compressed")
            v.compressed = value == "zlib";
        else if (key == "armored" || key == "comment") {
        } else
            v.unknownKey = key;
    }
    v.file.assign(all.begin() + static_cast<long>(std::min(pos, all.size())), all.end());
    if (v.compressed) v.file = Inflate(v.file);
    return v;
}

std::vector<std::string> VectorNames() {
    std::vector<std::string> names;
    if (kTestkit.empty()) return names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kTestkit, ec)) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Result classes of the vectors and the statuses that belong to each.
const std::map<std::string, std::set<EngineStatus>>& Classes() {
    static const std::map<std::string, std::set<EngineStatus>> classes = {
        {"success", {EngineStatus::Ok}},
        {"no match", {EngineStatus::WrongPassphrase}},
        {"HMAC failure", {EngineStatus::HeaderMac}},
        {"header failure",
         {EngineStatus::NotAgeFile, EngineStatus::UnsupportedVersion,
          EngineStatus::WorkFactorTooHigh}},
        {"payload failure",
         {EngineStatus::PayloadAltered, EngineStatus::Truncated, EngineStatus::TrailingData}},
        {"armor failure", {EngineStatus::ArmorInvalid}},
    };
    return classes;
}

// The vector's identities, then its passphrases, in the order written.
std::vector<std::unique_ptr<Identity>> IdentitiesOf(const Vector& v) {
    std::vector<std::unique_ptr<Identity>> out;
    for (const std::string& text : v.identities) {
        std::unique_ptr<Identity> identity;
        std::string why;
        EXPECT_EQ(ParseIdentity(text, identity, why), EngineStatus::Ok) << why;
        if (identity) out.push_back(std::move(identity));
    }
    for (const std::string& passphrase : v.passphrases) {
        out.push_back(std::make_unique<ScryptIdentity>(testing::Bytes(passphrase)));
    }
    return out;
}

class AgeVector : public ::testing::TestWithParam<std::string> {};

TEST_P(AgeVector, GivesExpectedResult) {
    const Vector v = Load(fs::path(kTestkit) / GetParam());
    if (!v.unknownKey.empty()) GTEST_SKIP() << "unknown key \"" << v.unknownKey << "\": ignored";
    ASSERT_TRUE(Classes().count(v.expect)) << "unknown expectation " << v.expect;

    const auto identities = IdentitiesOf(v);
    MemorySource source(v.file);
    HashingSink released;
    const StreamResult result =
        DecryptStream(source, released, Pointers<Identity>(identities), StreamOptions{});
    const auto& allowed = Classes().at(v.expect);
    EXPECT_TRUE(allowed.count(result.status))
        << v.name << ": expected " << v.expect << ", got " << EngineStatusName(result.status);
    // The reason given beside the status: which of the ways to find no key.
    if (v.expect == "no match") {
        // A passphrase tried on a scrypt stanza is a wrong passphrase; any
        // other miss (an X25519 key not ours, a type spelt differently) is no
        // identity matched.
        const auto& types = result.failure.stanzaTypes;
        const bool scryptTried = !v.passphrases.empty() &&
                                 std::find(types.begin(), types.end(), "scrypt") != types.end();
        EXPECT_EQ(result.failure.reason,
                  scryptTried ? UnwrapReason::WrongPassphrase : UnwrapReason::NoIdentityMatched)
            << v.name << ": " << result.failure.describe();
    } else if (v.expect == "HMAC failure") {
        EXPECT_EQ(result.failure.reason, UnwrapReason::HeaderMac) << v.name;
    } else if (v.expect == "success") {
        EXPECT_EQ(result.failure.reason, UnwrapReason::None) << v.name;
    }
    if (v.expect == "success" || v.expect == "payload failure") {
        EXPECT_EQ(released.hex(), v.payloadHash)
            << v.name << " released " << released.bytes() << " bytes";
    }
}

// Statuses the library's streaming decryptor may give for a result class,
// beyond the file pipeline's: it tells a missing identity apart.
std::set<EngineStatus> StreamingStatuses(const std::string& expect) {
    std::set<EngineStatus> allowed = Classes().at(expect);
    if (expect == "no match") allowed.insert(EngineStatus::NoIdentityMatched);
    return allowed;
}

int ReadVectorFile(void* context, unsigned char* buffer, std::size_t capacity, std::size_t* n) {
    auto& source = *static_cast<MemorySource*>(context);
    const ReadResult r = source.read(buffer, capacity);
    *n = r.bytes;
    return ToInt(r.status);
}

int ReleaseTo(void* context, const unsigned char* data, std::size_t length) {
    return ToInt(static_cast<HashingSink*>(context)->write(data, length));
}

// Decrypts through the library's C interface with the vector's identities
// and passphrases.
EngineStatus StreamWithKeys(const Vector& v, HashingSink& released) {
    tavrin_age_identities* ids = nullptr;
    if (tavrin_age_identities_new(&ids) != TAVRIN_OK) return EngineStatus::OutOfMemory;
    for (const std::string& identity : v.identities) {
        EXPECT_EQ(tavrin_age_identities_add(ids, identity.data(), identity.size()), TAVRIN_OK);
    }
    for (const std::string& passphrase : v.passphrases) {
        EXPECT_EQ(tavrin_age_identities_add_passphrase(ids, passphrase.data(), passphrase.size()),
                  TAVRIN_OK);
    }
    MemorySource source(v.file, 4096);
    const int status = tavrin_age_decrypt(ids, ReadVectorFile, &source, ReleaseTo, &released);
    tavrin_age_identities_free(ids);
    return static_cast<EngineStatus>(status);
}

// The library's streaming decryptor judges every vector as the file pipeline
// does, and releases the same bytes.
TEST_P(AgeVector, StreamingDecryptorAgrees) {
    const Vector v = Load(fs::path(kTestkit) / GetParam());
    if (!v.unknownKey.empty()) GTEST_SKIP() << "unknown key \"" << v.unknownKey << "\": ignored";
    HashingSink released;
    const EngineStatus status = StreamWithKeys(v, released);
    EXPECT_TRUE(StreamingStatuses(v.expect).count(status))
        << v.name << ": expected " << v.expect << ", got " << EngineStatusName(status);
    if (v.expect == "success" || v.expect == "payload failure") {
        EXPECT_EQ(released.hex(), v.payloadHash)
            << v.name << " released " << released.bytes() << " bytes";
    }
}

// A build without the vectors has no cases to instantiate.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AgeVector);
INSTANTIATE_TEST_SUITE_P(Testkit, AgeVector, ::testing::ValuesIn(VectorNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// A folder that was named must hold the vectors: an empty or wrong one fails.
TEST(AgeVectors, TestkitIsPresent) {
    if (kTestkit.empty()) GTEST_SKIP() << kNoTestkit;
    EXPECT_GT(VectorNames().size(), 100u) << "no vectors under " << kTestkit;
}

}  // namespace
}  // namespace tavrin::age
