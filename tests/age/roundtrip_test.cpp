// Encryption and decryption through the in-memory ends: round trips at the
// chunk boundaries, the layout written, and the failures a reader must catch
// in files we produce and then damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "age/age_armor.h"
#include "age/age_core.h"
#include "age/age_header.h"
#include "age/age_payload.h"
#include "age/age_pipeline.h"
#include "age_test_support.h"

namespace tavrin::age {
namespace {

using testing::Bytes;
using testing::OnFirstCpus;
using testing::RandomBytes;

// Default passphrase of the helpers below; a test names another only when the difference matters.
const std::vector<unsigned char> kPass = Bytes("correct horse battery staple");

// Work factor 10 means 2^10 = 1024 scrypt rounds, so the many encryptions and decryptions here
// stay quick. It is also the factor the layout and limit tests expect to find in the header.
StreamOptions Fast(bool armored = false) {
    StreamOptions o;
    o.armored = armored;
    o.workFactor = 10;
    return o;
}

// Checks the byte counts in the result against the real sizes on each call, so the tests that use
// it cover the counters too.
std::vector<unsigned char> Encrypt(const std::vector<unsigned char>& plain, bool armored,
                                   std::size_t maxRead = SIZE_MAX) {
    MemorySource source(plain, maxRead);
    MemorySink sink;
    const StreamResult r = EncryptStream(source, sink, kPass, Fast(armored));
    EXPECT_EQ(r.status, EngineStatus::Ok);
    EXPECT_EQ(r.plaintextBytes, plain.size());
    EXPECT_EQ(r.fileBytes, sink.bytes().size());
    return sink.bytes();
}

struct Decrypted {
    StreamResult result;
    std::vector<unsigned char> plain;
};

// A small maxRead does more than shorten the reads: the source is then read as a stream in order,
// not by the workers at their own offsets. SIZE_MAX leaves the positional path open.
Decrypted Decrypt(const std::vector<unsigned char>& file,
                  std::span<const unsigned char> pass = kPass, StreamOptions options = Fast(),
                  std::size_t maxRead = SIZE_MAX) {
    MemorySource source(file, maxRead);
    MemorySink sink;
    Decrypted d;
    d.result = DecryptStream(source, sink, pass, options);
    d.plain = sink.bytes();
    return d;
}

// The armored form of a binary age file (damaged or not).
std::vector<unsigned char> Armor(const std::vector<unsigned char>& binary) {
    // The calls must come in this order, and the bytes are taken only after finish(), which writes
    // the last short line and the end marker.
    MemorySink sink;
    ArmorWriter armor(sink, 0);
    EXPECT_EQ(armor.start(), EngineStatus::Ok);
    EXPECT_EQ(armor.write(binary.data(), binary.size()), EngineStatus::Ok);
    EXPECT_EQ(armor.finish(), EngineStatus::Ok);
    return sink.bytes();
}

// Works on binary files only. It finds the MAC line, then the line end after it, and returns the
// offset just past that, where the payload nonce starts.
std::size_t HeaderSize(const std::vector<unsigned char>& file) {
    // The one-stanza scrypt header is 150 bytes long, so 400 is ample and a large payload is not
    // copied. The min keeps a shorter file from being read past its end.
    const std::string text(file.begin(), file.begin() + std::min<std::size_t>(file.size(), 400));
    const std::size_t mac = text.find("\n--- ");
    // The match starts with a line end itself; searching from mac + 1 skips that one and finds the
    // end of the MAC line.
    return text.find('\n', mac + 1) + 1;
}

// The parameters are the plaintext size and whether the file is armored.
class RoundTrip : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

TEST_P(RoundTrip, DecryptsToTheSameBytes) {
    const auto [size, armored] = GetParam();
    const std::vector<unsigned char> plain = RandomBytes(size);
    const std::vector<unsigned char> file = Encrypt(plain, armored);

    const Decrypted d = Decrypt(file);
    ASSERT_EQ(d.result.status, EngineStatus::Ok) << EngineStatusName(d.result.status);
    EXPECT_EQ(d.result.armored, armored);
    // Both counters are measured by the reader: plaintext released, and file bytes consumed with
    // the armor included.
    EXPECT_EQ(d.result.plaintextBytes, size);
    EXPECT_EQ(d.result.fileBytes, file.size());
    EXPECT_TRUE(d.plain == plain);

    // Tiny reads from the source take the same path as large ones.
    const Decrypted trickled = Decrypt(file, kPass, Fast(), 7);
    // Seven bytes divide neither a chunk nor an armor line evenly, so the reader has to join
    // pieces across every kind of boundary.
    ASSERT_EQ(trickled.result.status, EngineStatus::Ok);
    EXPECT_TRUE(trickled.plain == plain);
}

// The sizes sit on and beside chunk boundaries, where deciding which chunk is the last is easiest
// to get wrong. A size of 3 * kChunkSize must end in a full last chunk with no empty one after it,
// and 5 MiB + 17 gives 80 full chunks and one of 17 bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip,
                         ::testing::Combine(::testing::Values(0, 1, kChunkSize - 1, kChunkSize,
                                                              kChunkSize + 1, 3 * kChunkSize,
                                                              16 * kChunkSize, 32 * kChunkSize,
                                                              5 * 1024 * 1024 + 17),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs each name to be unique, hence size plus form.
                             return std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_armored" : "_binary");
                         });

TEST(AgeLayout, BinaryFileHasOneScryptStanzaAndExactChunkFraming) {
    for (std::size_t size : {std::size_t{0}, kChunkSize, 2 * kChunkSize + 5}) {
        SCOPED_TRACE(size);
        const std::vector<unsigned char> file = Encrypt(RandomBytes(size), false);
        const std::string text(file.begin(), file.begin() + static_cast<long>(HeaderSize(file)));
        // Version line, "-> scrypt SALT 10", one 43-column body line, MAC line.
        ASSERT_EQ(text.substr(0, 32), "age-encryption.org/v1\n-> scrypt ");
        // The version line takes bytes 0 to 21, so a search from 22 finds the end of the stanza's
        // first line.
        const std::size_t l2 = text.find('\n', 22);
        EXPECT_EQ(text.substr(l2 - 3, 3), " 10");
        // The salt is 16 bytes, 22 letters of base64 without padding, and the space and two digits
        // of the factor add 3.
        EXPECT_EQ(l2 - 32, 22u + 3u);
        const std::size_t l3 = text.find('\n', l2 + 1);
        // 43 letters hold 32 bytes: the 16-byte file key and its 16-byte tag.
        EXPECT_EQ(l3 - l2 - 1, 43u);
        EXPECT_EQ(text.substr(l3 + 1, 4), "--- ");
        // The marker with its space, a 32-byte MAC as 43 letters, and the line end. Nothing else
        // may stand before the payload.
        EXPECT_EQ(text.size() - l3 - 1, 4u + 43u + 1u);
        // Nonce, then every chunk carries a 16-byte tag; an empty input still has one chunk.
        const std::size_t chunks = std::max<std::size_t>(1, (size + kChunkSize - 1) / kChunkSize);
        // For 2 * 65536 + 5 = 131077 bytes the division rounds up to 3 chunks, so the tags add 48
        // bytes. A size of 0 would give 0 chunks without the max.
        EXPECT_EQ(file.size(), text.size() + kPayloadNonceSize + size + chunks * kTagSize);
    }
}

TEST(AgeLayout, ArmorUsesFullLinesAndCanonicalPadding) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{200000}}) {
        SCOPED_TRACE(size);
        const std::vector<unsigned char> file = Encrypt(RandomBytes(size), true);
        const std::string text(file.begin(), file.end());
        ASSERT_EQ(text.substr(0, kArmorBegin.size() + 1), std::string(kArmorBegin) + "\n");
        // The end marker is followed by one line end and nothing more.
        ASSERT_EQ(text.substr(text.size() - kArmorEnd.size() - 1), std::string(kArmorEnd) + "\n");
        const std::vector<std::string> lines = testing::ArmoredBase64Lines(text);
        ASSERT_FALSE(lines.empty());
        // Every line but the last must be full, at 64 columns for 48 bytes; the last may be
        // shorter but not longer.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) ASSERT_EQ(lines[i].size(), 64u) << i;
        ASSERT_LE(lines.back().size(), 64u);
        // With padding required the last line still ends on a group of four letters.
        EXPECT_EQ(lines.back().size() % 4, 0u);
        // The decoded text is a binary age file with the header in front.
        std::string joined;
        for (const auto& l : lines) joined += l;
        // One byte per letter is more than decoding needs, as four letters give at most three
        // bytes.
        std::vector<unsigned char> inner(joined.size());
        const auto n = base64::Decode(joined, inner.data(), base64::Padding::Required);
        ASSERT_TRUE(n.has_value());
        EXPECT_EQ(std::string(inner.begin(), inner.begin() + 22), "age-encryption.org/v1\n");
    }
}

TEST(AgeDecrypt, AcceptsCrlfArmorAndWhitespaceAround) {
    const std::vector<unsigned char> plain = RandomBytes(100000);
    const std::vector<unsigned char> file = Encrypt(plain, true);
    // Starts with blank lines of both kinds, so the reader has to skip whitespace before it looks
    // for the begin marker.
    std::vector<unsigned char> crlf = Bytes(" \r\n\t\n");
    for (unsigned char c : file) {
        // Turns each LF into CRLF, the marker lines included.
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    crlf.insert(crlf.end(), {'\n', ' ', '\n'});
    const Decrypted d = Decrypt(crlf);
    ASSERT_EQ(d.result.status, EngineStatus::Ok) << EngineStatusName(d.result.status);
    EXPECT_TRUE(d.plain == plain);
}

TEST(AgeDecrypt, WrongPassphraseFindsNoStanza) {
    const std::vector<unsigned char> file = Encrypt(RandomBytes(10), false);
    // The passphrase is passed as a span over a temporary, which lives until the end of this
    // statement and so through the whole call.
    const Decrypted d = Decrypt(file, Bytes("not the passphrase"));
    EXPECT_EQ(d.result.status, EngineStatus::WrongPassphrase);
    EXPECT_TRUE(d.plain.empty());
}

TEST(AgeDecrypt, RefusesWorkFactorAboveTheLimitWithoutRunningScrypt) {
    // Work factor 10 rewritten to 30: scrypt at 2^30 would need 1 TiB and hours,
    // so only a refusal before scrypt can finish quickly.
    std::vector<unsigned char> file = Encrypt(RandomBytes(10), false);
    // The first 100 bytes reach past the end of the stanza line, at byte 57, so the factor is
    // inside them.
    const std::size_t line2 = std::string(file.begin(), file.begin() + 100).find(" 10\n");
    ASSERT_NE(line2, std::string::npos);
    // line2 is the space before the factor, so the next byte is the 1 of 10, and changing it gives
    // 30. The MAC no longer fits either, yet the status must be the one for the factor because the
    // limit is checked first.
    file[line2 + 1] = '3';
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Decrypt(file).result.status, EngineStatus::WorkFactorTooHigh);
    StreamOptions limited = Fast();
    // The second way to the same refusal: an honest factor of 10 against a limit lowered to 9.
    limited.maxWorkFactor = 9;
    const std::vector<unsigned char> ten = Encrypt(RandomBytes(10), false);
    EXPECT_EQ(Decrypt(ten, kPass, limited).result.status, EngineStatus::WorkFactorTooHigh);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(AgeDecrypt, RefusesAnotherValidMac) {
    std::vector<unsigned char> file = Encrypt(RandomBytes(10), false);
    // Steps back over the line end and the 43 letters, to the first letter of the MAC.
    const std::size_t macAt = HeaderSize(file) - 1 - 43;
    // Another 32 bytes in canonical base64 have the same length and a valid form, so only
    // comparing the MAC can refuse the file.
    const std::vector<unsigned char> other = RandomBytes(32);
    const std::string text = base64::Encode(other.data(), other.size(), base64::Padding::None);
    std::copy(text.begin(), text.end(), file.begin() + static_cast<long>(macAt));
    EXPECT_EQ(Decrypt(file).result.status, EngineStatus::HeaderMac);
}

// Damage done to the chunks of a 3-chunk file (the last one short), and what
// a reader must answer and release.
struct Damage {
    // The payloadAt given to apply is the offset of the first sealed chunk, past the header and
    // the nonce. The count is of plaintext chunks that must still come out before the failure.
    const char* name;
    void (*apply)(std::vector<unsigned char>& file, std::size_t payloadAt);
    EngineStatus expected;
    std::size_t releasedChunks;
};

void FlipInSecondChunk(std::vector<unsigned char>& f, std::size_t p) {
    // Byte 100 of the second sealed chunk lies in its ciphertext, so the chunk's tag fails while
    // the first chunk stays good.
    f[p + kSealedChunkSize + 100] ^= 1;
}
void SwapFirstTwoChunks(std::vector<unsigned char>& f, std::size_t p) {
    // The chunk number is part of each chunk's nonce, so both chunks fail in their new places
    // although their bytes are intact. The very first one read is already wrong, which is why
    // nothing is released.
    std::swap_ranges(f.begin() + static_cast<long>(p),
                     f.begin() + static_cast<long>(p + kSealedChunkSize),
                     f.begin() + static_cast<long>(p + kSealedChunkSize));
}
void DropLastChunk(std::vector<unsigned char>& f, std::size_t p) {
    // What remains ends neatly on a chunk, but that chunk was not sealed as the last one. This is
    // how a reader can tell a missing end from altered data.
    f.resize(p + 2 * kSealedChunkSize);
}
void CutInsideLastChunk(std::vector<unsigned char>& f, std::size_t) {
    f.pop_back();  // not resize(size() - 1), which GCC 12 warns about in ASan builds
}
void AppendByte(std::vector<unsigned char>& f, std::size_t) {
    // The last chunk has 1000 + 16 bytes; with one more its tag is read from the wrong place and
    // fails.
    f.push_back(0);
}
void AppendCopyOfLastChunk(std::vector<unsigned char>& f, std::size_t p) {
    // Copied out first, because a vector must not be given a range of itself to insert.
    const std::vector<unsigned char> last(f.begin() + static_cast<long>(p + 2 * kSealedChunkSize),
                                          f.end());
    f.insert(f.end(), last.begin(), last.end());
}

TEST(AgeDecrypt, CatchesDamagedChunksAndReleasesOnlyVerifiedOnes) {
    const Damage cases[] = {
        {"bit flipped in chunk 2", FlipInSecondChunk, EngineStatus::PayloadAltered, 1},
        {"chunks 1 and 2 swapped", SwapFirstTwoChunks, EngineStatus::PayloadAltered, 0},
        {"last chunk dropped", DropLastChunk, EngineStatus::Truncated, 2},
        {"last chunk cut short", CutInsideLastChunk, EngineStatus::PayloadAltered, 2},
        {"byte after the last chunk", AppendByte, EngineStatus::PayloadAltered, 2},
        // The short last chunk and its copy read as one longer chunk that fails.
        {"last chunk repeated", AppendCopyOfLastChunk, EngineStatus::PayloadAltered, 2},
    };
    // Two full chunks and one of 1000 bytes, the layout that the damage functions count on.
    const std::vector<unsigned char> plain = RandomBytes(2 * kChunkSize + 1000);
    for (bool armored : {false, true}) {
        const std::vector<unsigned char> binary = Encrypt(plain, false);
        const std::size_t payloadAt = HeaderSize(binary) + kPayloadNonceSize;
        for (const Damage& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (armored ? " (armored)" : ""));
            std::vector<unsigned char> damaged = binary;
            c.apply(damaged, payloadAt);
            // Armor is added after the damage, so its lines are well formed and the fault is met
            // only when the chunks are opened. It also lets both forms share the same offsets.
            if (armored) damaged = Armor(damaged);
            // Read by the workers at their offsets, and as a stream.
            for (std::size_t maxRead : {SIZE_MAX, std::size_t{4096}}) {
                SCOPED_TRACE(maxRead == SIZE_MAX ? "positional" : "stream");
                const Decrypted d = Decrypt(damaged, kPass, Fast(), maxRead);
                EXPECT_EQ(d.result.status, c.expected) << EngineStatusName(d.result.status);
                const std::size_t released = std::min(plain.size(), c.releasedChunks * kChunkSize);
                // An exact size shows both that no unverified chunk got out and that the good ones
                // before it were not held back. It must stop the test here, since the comparison
                // below reads as many bytes from plain.
                ASSERT_EQ(d.plain.size(), released);
                EXPECT_TRUE(std::equal(d.plain.begin(), d.plain.end(), plain.begin()));
            }
        }
    }
}

// Chunks travel through the workers in batches: damage on either side of a
// batch boundary is caught like any other, and every chunk before it is
// released; in armor too, where the workers decode their own lines.
TEST(AgeDecrypt, CatchesDamageAroundBatchBoundaries) {
    constexpr std::size_t kB = kBatchChunks;
    // Two full batches and a third that is only partly filled, ending in a chunk of 5 bytes.
    const std::vector<unsigned char> plain = RandomBytes((2 * kB + 8) * kChunkSize + 5);
    const std::vector<unsigned char> file = Encrypt(plain, false);
    const std::size_t payloadAt = HeaderSize(file) + kPayloadNonceSize;
    // Gives an iterator into file, so for a copy it first has to be turned into an offset, as the
    // swaps below do.
    const auto chunkAt = [&](std::size_t chunk) {
        return file.begin() + static_cast<long>(payloadAt + chunk * kSealedChunkSize);
    };
    struct Case {
        const char* name;
        std::vector<unsigned char> damaged;
        EngineStatus expected;
        std::size_t releasedChunks;
    };
    std::vector<Case> cases;
    // One chunk before the batch boundary, on it, one after it, and on the second boundary. Each
    // cut leaves whole, valid chunks, so all of them are released and only the missing last chunk
    // is reported.
    for (std::size_t cut : {kB - 1, kB, kB + 1, 2 * kB}) {
        cases.push_back({"cut after a whole chunk",
                         std::vector<unsigned char>(file.begin(), chunkAt(cut)),
                         EngineStatus::Truncated, cut});
    }
    // Swaps the last chunk of a batch with the first of the next. With first = kB - 1 the chunks 0
    // to kB - 2 are good, which makes kB - 1 released, the value of first itself.
    for (std::size_t first : {kB - 1, 2 * kB - 1}) {
        std::vector<unsigned char> swapped = file;
        std::swap_ranges(swapped.begin() + (chunkAt(first) - file.begin()),
                         swapped.begin() + (chunkAt(first + 1) - file.begin()),
                         swapped.begin() + (chunkAt(first + 1) - file.begin()));
        cases.push_back(
            {"chunks swapped across a boundary", swapped, EngineStatus::PayloadAltered, first});
    }
    for (const Case& c : cases) {
        for (bool armored : {false, true}) {
            const std::vector<unsigned char> input = armored ? Armor(c.damaged) : c.damaged;
            for (std::size_t maxRead : {SIZE_MAX, std::size_t{4096}}) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.releasedChunks) +
                             (armored ? " armored" : "") +
                             (maxRead == SIZE_MAX ? " positional" : " stream"));
                const Decrypted d = Decrypt(input, kPass, Fast(), maxRead);
                EXPECT_EQ(d.result.status, c.expected) << EngineStatusName(d.result.status);
                ASSERT_EQ(d.plain.size(), c.releasedChunks * kChunkSize);
                EXPECT_TRUE(std::equal(d.plain.begin(), d.plain.end(), plain.begin()));
            }
        }
    }
}

// Armor damaged in the middle of a file of several batches: the lines are cut
// by one thread and decoded by the workers, and either way the damage is
// refused and only the batches before it are released. Line ends that change
// from line to line are no damage.
TEST(AgeDecrypt, CatchesArmorDamageInsideLargeFiles) {
    const std::vector<unsigned char> plain = RandomBytes((3 * kBatchChunks) * kChunkSize + 7);
    // Built in a lambda so that the string can be const and the armored vector is freed at once.
    const std::string text = [&] {
        const std::vector<unsigned char> armored = Encrypt(plain, true);
        return std::string(armored.begin(), armored.end());
    }();
    // The start of a line well inside the second batch.
    const std::size_t lineLength = kArmorLineText;
    // One and a half batches of sealed bytes divided by the bytes in a line. Header and nonce are
    // left out of the sum; they shift the place by only a few lines, far from either end of the
    // batch.
    const std::size_t line = (kBatchChunks + kBatchChunks / 2) * kSealedChunkSize / kArmorLineBytes;
    const std::size_t at = kArmorBegin.size() + 1 + line * lineLength;
    struct Case {
        const char* name;
        std::string damaged;
        EngineStatus expected;
        std::size_t releasedChunks;
    };
    std::string badCharacter = text;
    badCharacter[at + 10] = '*';
    std::string shortLine = text;
    // Removing a letter leaves 63 columns in a line that is not the last.
    shortLine.erase(at + 10, 1);
    std::string emptyLine = text;
    emptyLine.insert(at, "\n");
    std::string paddingInside = text;
    // Replaces the last four columns, so the line keeps its length and the group is valid base64
    // by itself. Only its place in the middle of the armor is wrong.
    paddingInside.replace(at + 60, 4, "AA==");
    std::string mixedEnds;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The choice depends on the offset alone, so the mixture is irregular but the same on each
        // run.
        if (text[i] == '\n' && (i / 7) % 3 == 0) mixedEnds += '\r';
        mixedEnds += text[i];
    }
    // Exactly one batch is released although the second has good chunks before the bad line: a
    // batch whose armor fails is given up whole. The 0 in the last row is not used, as that case
    // expects Ok.
    const Case cases[] = {
        {"a character outside base64", badCharacter, EngineStatus::ArmorInvalid, kBatchChunks},
        {"a line one column short", shortLine, EngineStatus::ArmorInvalid, kBatchChunks},
        {"an empty line", emptyLine, EngineStatus::ArmorInvalid, kBatchChunks},
        {"padding in a middle line", paddingInside, EngineStatus::ArmorInvalid, kBatchChunks},
        {"LF and CRLF mixed", mixedEnds, EngineStatus::Ok, 0},
    };
    for (const Case& c : cases) {
        for (std::size_t maxRead : {SIZE_MAX, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(c.name) + (maxRead == SIZE_MAX ? " positional" : " stream"));
            const Decrypted d = Decrypt(Bytes(c.damaged), kPass, Fast(), maxRead);
            EXPECT_EQ(d.result.status, c.expected) << EngineStatusName(d.result.status);
            // The harmless case must give the whole plaintext, so it is compared in full and skips
            // the check on released chunks.
            if (c.expected == EngineStatus::Ok) {
                EXPECT_TRUE(d.plain == plain);
                continue;
            }
            ASSERT_EQ(d.plain.size(), c.releasedChunks * kChunkSize);
            EXPECT_TRUE(std::equal(d.plain.begin(), d.plain.end(), plain.begin()));
        }
    }
}

// Ends that fail after a number of bytes, as a full disk or a bad sector would.
class FailingSink : public PatchableSink {
  public:
    FailingSink(std::size_t limit, EngineStatus failure) : limit_(limit), failure_(failure) {}
    // A write that would pass the limit is refused whole and not counted. The data is dropped,
    // since only the status matters to the tests.
    EngineStatus write(const unsigned char*, std::size_t n) override {
        if (written_ + n > limit_) return failure_;
        written_ += n;
        return EngineStatus::Ok;
    }
    // Patching succeeds, so a failure seen by a test can only have come from write().
    EngineStatus patch(std::uint64_t, const unsigned char*, std::size_t) override {
        return EngineStatus::Ok;
    }

  private:
    std::size_t limit_;
    std::size_t written_ = 0;
    EngineStatus failure_;
};

class FailingSource : public ByteSource {
  public:
    // failAt must not be larger than the data: reads are bounded by it and not by the size of the
    // vector.
    FailingSource(std::vector<unsigned char> data, std::size_t failAt)
        : data_(std::move(data)), failAt_(failAt) {}
    ReadResult read(unsigned char* buffer, std::size_t n) override {
        // The bytes before failAt_ are delivered first, and the error comes on the read after
        // them. This check also keeps the subtraction below from wrapping.
        if (pos_ >= failAt_) return {EngineStatus::Io, 0};
        const std::size_t take = std::min(n, failAt_ - pos_);
        std::copy_n(data_.begin() + static_cast<long>(pos_), take, buffer);
        pos_ += take;
        return {EngineStatus::Ok, take};
    }

  private:
    std::vector<unsigned char> data_;
    std::size_t failAt_;
    std::size_t pos_ = 0;
};

TEST(AgeStreams, PassOnFailuresOfTheirEnds) {
    const std::vector<unsigned char> plain = RandomBytes(4 * kChunkSize);
    const std::vector<unsigned char> file = Encrypt(plain, false);
    for (bool armored : {false, true}) {
        SCOPED_TRACE(armored ? "armored" : "binary");
        MemorySource source(plain);
        // Four chunks of plaintext cannot fit in the room of three, in either form, so the sink
        // fills up in the middle of the payload.
        FailingSink full(3 * kChunkSize, EngineStatus::DiskFull);
        EXPECT_EQ(EncryptStream(source, full, kPass, Fast(armored)).status, EngineStatus::DiskFull);
    }
    {
        // The error comes three bytes into the third chunk. It must not be taken for the end of
        // the input, which would give a valid but shortened file.
        FailingSource broken(plain, 2 * kChunkSize + 3);
        MemorySink sink;
        EXPECT_EQ(EncryptStream(broken, sink, kPass, Fast()).status, EngineStatus::Io);
    }
    {
        // Offset 131075 in the file is before the end of the second sealed chunk, at 150 + 16 + 2
        // * 65552 = 131270, so only the first chunk can be complete.
        FailingSource broken(file, 2 * kChunkSize + 3);
        MemorySink sink;
        EXPECT_EQ(DecryptStream(broken, sink, kPass, Fast()).status, EngineStatus::Io);
        EXPECT_LE(sink.bytes().size(), 2 * kChunkSize);
    }
    {
        MemorySource source(file);
        // Room for the first chunk but not for the second, so the failure comes after some
        // plaintext has been written.
        FailingSink full(kChunkSize + 5, EngineStatus::DiskFull);
        EXPECT_EQ(DecryptStream(source, full, kPass, Fast()).status, EngineStatus::DiskFull);
    }
}

// A positional source whose positional reads fail from an offset on, or that
// ends before the size it gave (it shrank while being read).
class BrokenPositionalSource : public MemorySource {
  public:
    BrokenPositionalSource(std::span<const unsigned char> data, std::uint64_t from, bool shrinks)
        : MemorySource(data), size_(data.size()), from_(from), shrinks_(shrinks) {}
    // Goes on giving the full size even when the source shrinks, so the reader plans its work for
    // bytes that never come.
    std::optional<std::uint64_t> positionalSize() const override { return size_; }
    ReadResult readAt(std::uint64_t offset, unsigned char* buffer, std::size_t n) override {
        // Reads that end at or before from_ are served as usual; one that crosses it takes a
        // failing path below.
        if (offset + n <= from_) return MemorySource::readAt(offset, buffer, n);
        if (!shrinks_) return {EngineStatus::Io, 0};
        // With from_ = 100, a read of 20 at offset 90 gets 10 bytes, and the next one at 100 gets
        // none. The comparison keeps the unsigned subtraction from wrapping for offsets past
        // from_.
        const std::size_t before = offset < from_ ? static_cast<std::size_t>(from_ - offset) : 0;
        return MemorySource::readAt(offset, buffer, before);  // then 0: the end came early
    }

  private:
    std::uint64_t size_;
    std::uint64_t from_;
    bool shrinks_;
};

TEST(AgeStreams, PositionalReadFailuresStopTheWorkAndReleaseOnlyWhatCameBefore) {
    const std::vector<unsigned char> plain = RandomBytes((2 * kBatchChunks + 8) * kChunkSize + 5);
    const std::vector<unsigned char> file = Encrypt(plain, false);
    const std::size_t payloadAt = HeaderSize(file) + kPayloadNonceSize;
    // A quarter into the second batch, so the failure meets a batch that is neither just begun nor
    // nearly done.
    const std::size_t insideSecondBatch = kBatchChunks + kBatchChunks / 4;
    for (bool shrinks : {false, true}) {
        SCOPED_TRACE(shrinks ? "source shrinks" : "read fails");
        {
            BrokenPositionalSource source(plain, insideSecondBatch * kChunkSize, shrinks);
            MemorySink sink;
            // A source that shrank must give an error as well: ending the file early would pass a
            // partial copy off as complete.
            EXPECT_EQ(EncryptStream(source, sink, kPass, Fast()).status, EngineStatus::Io);
        }
        {
            // Inside batch two: the chunks before the one that could not be
            // read are released (each is read and opened in turn), nothing
            // from it on.
            BrokenPositionalSource source(file, payloadAt + insideSecondBatch * kSealedChunkSize,
                                          shrinks);
            MemorySink sink;
            EXPECT_EQ(DecryptStream(source, sink, kPass, Fast()).status, EngineStatus::Io);
            // The count is exact: the first batch and the quarter of the second that was read
            // before the failure.
            ASSERT_EQ(sink.bytes().size(), insideSecondBatch * kChunkSize);
            EXPECT_TRUE(std::equal(sink.bytes().begin(), sink.bytes().end(), plain.begin()));
        }
    }
}

// The worker count comes from the CPUs the thread may run on, not from the
// machine's: pinned to one CPU the payload runs without threads.
TEST(AgeStreams, WorkerCountFollowsTheCpusAllowed) {
    const std::vector<unsigned char> plain = RandomBytes(3 * kBatchChunks * kChunkSize + 9);
    for (std::size_t allowed : {std::size_t{1}, std::size_t{2}}) {
        // Declared outside the lambda so that the result can be checked after the pinned part is
        // over.
        Decrypted d;
        if (!OnFirstCpus(allowed, [&] {
                // One CPU gives 0 workers, since a single thread beside the caller would gain
                // nothing; two give 2.
                EXPECT_EQ(DefaultWorkerCount(), allowed == 1 ? 0u : 2u);
                d = Decrypt(Encrypt(plain, true));
            })) {
            // When the call returns false there is no result to check, so this count is passed
            // over without failing the test.
            continue;
        }
        ASSERT_EQ(d.result.status, EngineStatus::Ok) << allowed;
        EXPECT_TRUE(d.plain == plain) << allowed;
    }
}

TEST(AgeStreams, WorkerCountDoesNotChangeTheResult) {
    // Ten chunks, the last of 3 bytes, so seven workers cannot share them evenly.
    const std::vector<unsigned char> plain = RandomBytes(9 * kChunkSize + 3);
    const std::vector<unsigned char> file = Encrypt(plain, false);
    // 0 does all the work on the calling thread and 1 hands it to a single worker; the others can
    // finish chunks out of order, and the output must still come in file order.
    for (unsigned workers : {0u, 1u, 2u, 7u}) {
        StreamOptions o = Fast();
        o.workers = workers;
        const Decrypted d = Decrypt(file, kPass, o);
        ASSERT_EQ(d.result.status, EngineStatus::Ok) << workers;
        EXPECT_TRUE(d.plain == plain) << workers;
    }
}

}  // namespace
}  // namespace tavrin::age
