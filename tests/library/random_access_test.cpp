// Random access: any byte range of a binary age file, opening only the
// chunks that hold it; the last chunk proves the size when the file opens.
#include <set>

#include "library_test_support.h"

namespace tavrin::library_test {
namespace {

// A file in memory read at offsets, remembering which chunks were read.
struct RecordingFile {
    Bytes data;
    std::uint64_t chunksAt = 0;  // where the payload's chunks start
    std::set<std::uint64_t> chunksRead;

    static int ReadAt(void* context, std::uint64_t offset, unsigned char* buffer,
                      std::size_t capacity, std::size_t* n) {
        auto& self = *static_cast<RecordingFile*>(context);
        if (self.chunksAt > 0 && offset >= self.chunksAt) {
            self.chunksRead.insert((offset - self.chunksAt) / (kChunk + 16));
        }
        *n = offset < self.data.size() ? std::min<std::size_t>(capacity, self.data.size() - offset)
                                       : 0;
        std::memcpy(buffer, self.data.data() + offset, *n);
        return 0;
    }
};

struct Opened {
    tavrin_age_seekable* handle = nullptr;
    ~Opened() { tavrin_age_seekable_free(handle); }
};

constexpr std::size_t kPlainSize = 5 * kChunk + 1234;

class RandomAccess : public ::testing::Test {
  protected:
    int open(Opened& opened) {
        return tavrin_age_seekable_new(&opened.handle, ids.get(), RecordingFile::ReadAt, &file,
                                       file.data.size());
    }
    // Marks where the chunks start, once the header has been read.
    void markChunks() {
        file.chunksAt = file.data.size() - (plain.size() + 6 * 16);
        file.chunksRead.clear();
    }

    const Bytes plain = Pattern(kPlainSize);
    const age::Identities ids = PassphraseIdentities();
    RecordingFile file{Encrypted(plain), 0, {}};
};

TEST_F(RandomAccess, RangesReadOnlyTheChunksThatHoldThem) {
    markChunks();
    Opened opened;
    ASSERT_EQ(open(opened), TAVRIN_OK) << age::LastError();
    EXPECT_EQ(file.chunksRead, (std::set<std::uint64_t>{5})) << "the last chunk proves the size";
    EXPECT_EQ(tavrin_age_seekable_size(opened.handle), kPlainSize);

    struct Range {
        std::uint64_t offset;
        std::size_t length;
        std::size_t expected;  // bytes it gives
        std::set<std::uint64_t> chunks;
    };
    const Range ranges[] = {
        {0, 10, 10, {0}},
        {kChunk - 3, 6, 6, {0, 1}},
        {kChunk + 100, 2 * kChunk, 2 * kChunk, {1, 2, 3}},
        {3 * kChunk, kChunk, kChunk, {3}},
        {kPlainSize - 5, 100, 5, {}},  // in the last chunk, already verified
        {kPlainSize, 10, 0, {}},
        {kPlainSize + 1000, 10, 0, {}},
        {77, 0, 0, {}},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(testing::Message() << "offset " << r.offset << " length " << r.length);
        Opened fresh;  // nothing kept from another range
        ASSERT_EQ(open(fresh), TAVRIN_OK);
        file.chunksRead.clear();
        Bytes out(r.length);
        std::size_t done = 99;
        ASSERT_EQ(tavrin_age_seekable_read(fresh.handle, r.offset, out.data(), out.size(), &done),
                  TAVRIN_OK);
        ASSERT_EQ(done, r.expected);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + done, plain.begin() + r.offset));
        EXPECT_EQ(file.chunksRead, r.chunks);
    }
}

// An altered chunk fails only the reads that touch it, naming it; the rest of
// the file stays readable through the same handle.
TEST_F(RandomAccess, AnAlteredChunkFailsOnlyTheRangesThatTouchIt) {
    markChunks();
    file.data[file.chunksAt + 3 * (kChunk + 16) + 500] ^= 0x01;
    Opened opened;
    ASSERT_EQ(open(opened), TAVRIN_OK);
    Bytes out(kChunk);
    std::size_t done = 0;
    EXPECT_EQ(tavrin_age_seekable_read(opened.handle, 3 * kChunk + 10, out.data(), 10, &done),
              TAVRIN_E_PAYLOAD_ALTERED);
    EXPECT_NE(age::LastError().find("chunk 3 (counting from 0)"), std::string::npos)
        << age::LastError();
    ASSERT_EQ(tavrin_age_seekable_read(opened.handle, 2 * kChunk, out.data(), kChunk, &done),
              TAVRIN_OK);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin() + 2 * kChunk));
}

TEST_F(RandomAccess, FilesItCannotVouchForAreRefusedAtOpening) {
    struct Case {
        const char* name;
        Bytes data;
        int status;
    };
    Bytes cut = file.data;
    cut.resize(cut.size() - 1000);  // the last chunk no longer verifies
    Bytes lastAltered = file.data;
    lastAltered.back() ^= 1;
    const Case cases[] = {
        {"armored", Encrypted(plain, age::Format::Armored), TAVRIN_E_NOT_SEEKABLE},
        {"cut inside the last chunk", cut, TAVRIN_E_PAYLOAD_ALTERED},
        {"last chunk altered", lastAltered, TAVRIN_E_PAYLOAD_ALTERED},
        {"wrong passphrase", Encrypted(plain, age::Format::Binary, "other"),
         TAVRIN_E_WRONG_PASSPHRASE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file.data = c.data;
        Opened opened;
        EXPECT_EQ(open(opened), c.status) << age::LastError();
        EXPECT_EQ(opened.handle, nullptr);
    }
}

}  // namespace
}  // namespace tavrin::library_test
