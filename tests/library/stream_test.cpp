// The streaming interface: push encryption and pull decryption over the
// caller's functions, both formats, every chunk boundary, the size predicted
// before writing, memory bounded, and each failure told apart.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "library_test_support.h"

namespace tavrin::library_test {
namespace {

struct Shape {
    std::size_t size;
    age::Format format;
    std::size_t writeStep;  // plaintext bytes per encryptor write
    std::size_t readStep;   // ciphertext bytes the source gives per read
};

class RoundTrip : public ::testing::TestWithParam<Shape> {};

// Pushed in pieces of writeStep, pulled from a source that gives readStep
// at a time, read back into a buffer of an odd size.
TEST_P(RoundTrip, PushThenPullGivesThePlaintextAndThePredictedSize) {
    const Shape shape = GetParam();
    const Bytes plain = Pattern(shape.size);
    const age::Recipients to = PassphraseRecipients();
    Bytes file;
    const age::Sink sink = [&](std::span<const unsigned char> data) {
        file.insert(file.end(), data.begin(), data.end());
        return EngineStatus::Ok;
    };
    age::Encryptor encryptor;
    ASSERT_EQ(encryptor.start(to, shape.format, sink), EngineStatus::Ok) << age::LastError();
    for (std::size_t at = 0; at < plain.size(); at += shape.writeStep) {
        const std::size_t n = std::min(shape.writeStep, plain.size() - at);
        ASSERT_EQ(encryptor.write({plain.data() + at, n}), EngineStatus::Ok);
    }
    ASSERT_EQ(encryptor.finish(), EngineStatus::Ok);
    EXPECT_EQ(encryptor.write(plain), EngineStatus::StreamClosed);

    std::uint64_t predicted = 0;
    ASSERT_EQ(age::EncryptedSize(to, shape.format, plain.size(), predicted), EngineStatus::Ok);
    EXPECT_EQ(file.size(), predicted);

    MemoryReader reader{file, shape.readStep};
    tavrin_age_decryptor* decryptor = nullptr;
    const age::Identities ids = PassphraseIdentities();
    ASSERT_EQ(tavrin_age_decryptor_new(&decryptor, ids.get(), MemoryReader::Read, &reader),
              TAVRIN_OK);
    EXPECT_EQ(tavrin_age_decryptor_armored(decryptor), shape.format == age::Format::Armored);
    Bytes back;
    unsigned char buffer[7777];
    std::size_t n = 0;
    do {
        ASSERT_EQ(tavrin_age_decryptor_read(decryptor, buffer, sizeof buffer, &n), TAVRIN_OK);
        back.insert(back.end(), buffer, buffer + n);
    } while (n > 0);
    tavrin_age_decryptor_free(decryptor);
    EXPECT_TRUE(back == plain) << back.size() << " bytes back of " << plain.size();
}

constexpr std::size_t kWhole = SIZE_MAX;
INSTANTIATE_TEST_SUITE_P(
    ChunkBoundaries, RoundTrip,
    ::testing::Values(Shape{0, age::Format::Binary, 1, kWhole},
                      Shape{0, age::Format::Armored, 1, 1}, Shape{1, age::Format::Binary, 1, 3},
                      Shape{kChunk - 1, age::Format::Binary, 1000, kWhole},
                      Shape{kChunk, age::Format::Binary, kChunk, 1000},
                      Shape{kChunk, age::Format::Armored, kWhole, 4097},
                      Shape{kChunk + 1, age::Format::Binary, kWhole, kWhole},
                      Shape{3 * kChunk, age::Format::Armored, 1000, kWhole},
                      Shape{16 * kChunk + 5, age::Format::Binary, 3 * kChunk + 7, 65},
                      Shape{16 * kChunk + 5, age::Format::Armored, kWhole, 100003}),
    [](const ::testing::TestParamInfo<Shape>& info) {
        const Shape& s = info.param;
        const auto step = [](std::size_t n) {
            return n == kWhole ? std::string("whole") : std::to_string(n);
        };
        return std::to_string(s.size) + "_bytes_" +
               (s.format == age::Format::Armored ? "armored" : "binary") + "_write_" +
               step(s.writeStep) + "_read_" + step(s.readStep);
    });

// Sizes far past any real file: predicted exactly where they fit in 64 bits
// (a wrapped sum would pass for a small file), refused where they do not,
// as are flags that no encryption takes.
TEST(StreamSize, PredictsHugeSizesExactlyAndRefusesWhatDoesNotFit) {
    const age::Recipients to = PassphraseRecipients();
    std::uint64_t empty = 0, huge = 0;
    ASSERT_EQ(age::EncryptedSize(to, age::Format::Binary, 0, empty), EngineStatus::Ok);
    const std::uint64_t plain = std::uint64_t{1} << 62;
    ASSERT_EQ(age::EncryptedSize(to, age::Format::Binary, plain, huge), EngineStatus::Ok);
    const std::uint64_t tags = plain / kChunk * 16;
    EXPECT_EQ(huge, empty - 16 + plain + tags);

    struct Refused {
        const char* name;
        int flags;
        std::uint64_t plaintext;
    };
    for (const Refused& c : {Refused{"binary past 2^64", TAVRIN_AGE_BINARY, UINT64_MAX},
                             Refused{"binary just past 2^64", TAVRIN_AGE_BINARY, UINT64_MAX - 100},
                             Refused{"armored past 2^64", TAVRIN_AGE_ARMOR, UINT64_MAX / 4 * 3},
                             Refused{"unknown flag", 0x10, 100}}) {
        std::uint64_t size = 12345;
        EXPECT_EQ(tavrin_age_encrypted_size(to.get(), c.flags, c.plaintext, &size),
                  TAVRIN_E_BAD_ARGUMENT)
            << c.name << ": predicted " << size;
        EXPECT_EQ(size, 12345u) << c.name;
        EXPECT_NE(age::LastError().find("predicting the encrypted size"), std::string::npos)
            << c.name;
    }
}

// The library's binary and armored output is what age writes: the header's
// lines, the armor's markers and its 64-column lines.
TEST(StreamFormat, OutputHasAgesShape) {
    const Bytes binary = Encrypted(Pattern(100));
    const std::string head(binary.begin(), binary.begin() + 40);
    EXPECT_EQ(head.rfind("age-encryption.org/v1\n-> scrypt ", 0), 0u) << head;

    const Bytes armored = Encrypted(Pattern(5000), age::Format::Armored);
    const std::string text(armored.begin(), armored.end());
    EXPECT_EQ(text.rfind("-----BEGIN AGE ENCRYPTED FILE-----\n", 0), 0u);
    EXPECT_TRUE(text.ends_with("\n-----END AGE ENCRYPTED FILE-----\n"));
    std::size_t at = text.find('\n') + 1;
    for (std::size_t next; (next = text.find('\n', at)) != std::string::npos; at = next + 1) {
        const std::size_t width = next - at;
        if (text.compare(at, 5, "-----") == 0) break;
        ASSERT_LE(width, 64u);
        if (text.compare(next + 1, 5, "-----") != 0) {
            ASSERT_EQ(width, 64u);
        }
    }
}

// What a decryption says when it fails: the status and the sentence.
struct Failure {
    const char* name;
    int status;
    const char* sentence;  // a part of tavrin_last_error()
};

int DecryptWith(const age::Identities& ids, const Bytes& file, Bytes& plain) {
    MemoryReader reader{file};
    plain.clear();
    return tavrin_age_decrypt(ids.get(), MemoryReader::Read, &reader, AppendTo, &plain);
}

Bytes WithStanzaType(const Bytes& file, const std::string& type) {
    std::string text(file.begin(), file.end());
    const std::size_t at = text.find("-> scrypt");
    text.replace(at + 3, 6, type);
    return {text.begin(), text.end()};
}

TEST(StreamFailures, EachCauseHasItsStatusAndSaysWhat) {
    const Bytes plain = Pattern(5 * kChunk + 99);
    const Bytes good = Encrypted(plain);
    const std::size_t chunksAt = good.size() - (plain.size() + 6 * 16);
    const auto altered = [&](std::size_t at) {
        Bytes f = good;
        f[at] ^= 0x40;
        return f;
    };
    Bytes cutAtBoundary(good.begin(), good.begin() + chunksAt + 2 * (kChunk + 16));
    Bytes cutInsideTheLast(good.begin(), good.end() - 10);
    // Bytes after a full last chunk stand where a chunk would; after a short
    // one they are part of it, which then fails its tag.
    const Bytes fullChunks = Pattern(2 * kChunk);
    Bytes trailing = Encrypted(fullChunks);
    trailing.push_back('x');
    Bytes textAfterArmor = Encrypted(fullChunks, age::Format::Armored);
    for (const char c : std::string_view("junk\n")) textAfterArmor.push_back(c);
    Bytes newer = good;
    newer[std::string("age-encryption.org/v").size()] = '2';
    const Bytes notAge = Pattern(1000);
    const Bytes foreign = WithStanzaType(good, "X25519");

    age::Identities wrong = PassphraseIdentities("not the passphrase");
    age::Identities low = PassphraseIdentities();
    ASSERT_EQ(low.setMaxWorkFactor(kFastWorkFactor - 1), EngineStatus::Ok);
    age::Identities none;
    const age::Identities right = PassphraseIdentities();

    struct Case {
        Failure expect;
        const age::Identities& ids;
        Bytes file;
        const Bytes& plain;  // what the file was made from
    };
    const std::string macLineAt = "--- ";
    // The MAC's first character changed to another base64 one: still a header.
    Bytes otherMac = good;
    const std::size_t mac = std::string(good.begin(), good.end()).find(macLineAt) + 4;
    otherMac[mac] = good[mac] == 'A' ? 'B' : 'A';
    const Case cases[] = {
        {{"wrong passphrase", TAVRIN_E_WRONG_PASSPHRASE, "(wrong passphrase)"}, wrong, good, plain},
        {{"no passphrase given", TAVRIN_E_NO_IDENTITY_MATCHED, "stanza types: scrypt"},
         none,
         good,
         plain},
        {{"another recipient type", TAVRIN_E_NO_IDENTITY_MATCHED, "stanza types: X25519"},
         right,
         foreign,
         plain},
        {{"header altered", TAVRIN_E_HEADER_MAC, "MAC"}, right, otherMac, plain},
        {{"chunk 2 altered", TAVRIN_E_PAYLOAD_ALTERED, "chunk 2 (counting from 0)"},
         right,
         altered(chunksAt + 2 * (kChunk + 16) + 7),
         plain},
        {{"last chunk altered", TAVRIN_E_PAYLOAD_ALTERED, "chunk 5 "},
         right,
         altered(good.size() - 1),
         plain},
        {{"cut inside the last chunk", TAVRIN_E_PAYLOAD_ALTERED,
          "chunk 5 (counting from 0) of the payload was altered (its tag does not verify), or "
          "the file was cut or extended"},
         right,
         cutInsideTheLast,
         plain},
        {{"cut at a chunk boundary", TAVRIN_E_TRUNCATED, "chunk 2 (counting from 0) is missing"},
         right,
         cutAtBoundary,
         plain},
        {{"trailing data", TAVRIN_E_TRAILING_DATA, "follow the payload's last chunk"},
         right,
         trailing,
         fullChunks},
        {{"text after the armor", TAVRIN_E_ARMOR_INVALID, "ASCII armor"},
         right,
         textAfterArmor,
         fullChunks},
        {{"work factor over the limit", TAVRIN_E_WORK_FACTOR_TOO_HIGH,
          "10 is above the highest accepted, 9"},
         low,
         good,
         plain},
        {{"newer version", TAVRIN_E_UNSUPPORTED_VERSION, "newer age version"}, right, newer, plain},
        {{"not age", TAVRIN_E_NOT_AGE_FILE, "not an age file"}, right, notAge, plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect.name);
        Bytes released;
        EXPECT_EQ(DecryptWith(c.ids, c.file, released), c.expect.status)
            << tavrin_status_name(DecryptWith(c.ids, c.file, released));
        EXPECT_NE(age::LastError().find(c.expect.sentence), std::string::npos) << age::LastError();
        // Only verified chunks are released, whole, in order.
        EXPECT_EQ(released.size() % kChunk, 0u);
        ASSERT_LE(released.size(), c.plain.size());
        EXPECT_TRUE(std::equal(released.begin(), released.end(), c.plain.begin()));
    }
}

// A pull decryptor fails at the bad chunk and then stays closed.
TEST(StreamFailures, ReadAfterAFailureSaysTheStreamIsClosed) {
    Bytes file = Encrypted(Pattern(3 * kChunk));
    file[file.size() - 20] ^= 1;
    MemoryReader reader{file};
    const age::Identities ids = PassphraseIdentities();
    tavrin_age_decryptor* d = nullptr;
    ASSERT_EQ(tavrin_age_decryptor_new(&d, ids.get(), MemoryReader::Read, &reader), TAVRIN_OK);
    Bytes buffer(kChunk);
    std::size_t n = 0;
    int status = TAVRIN_OK;
    for (int i = 0; i < 4 && status == TAVRIN_OK; ++i) {
        status = tavrin_age_decryptor_read(d, buffer.data(), buffer.size(), &n);
    }
    EXPECT_EQ(status, TAVRIN_E_PAYLOAD_ALTERED);
    EXPECT_EQ(tavrin_age_decryptor_read(d, buffer.data(), buffer.size(), &n),
              TAVRIN_E_STREAM_CLOSED);
    tavrin_age_decryptor_free(d);
}

// A read with no room is refused, so that 0 bytes always means the end, and
// the stream goes on as if it had not been asked.
TEST(StreamMisuse, AReadWithNoRoomIsRefusedAndTheStreamGoesOn) {
    const Bytes plain = Pattern(kChunk + 5);
    const Bytes file = Encrypted(plain);
    MemoryReader reader{file};
    const age::Identities ids = PassphraseIdentities();
    tavrin_age_decryptor* d = nullptr;
    ASSERT_EQ(tavrin_age_decryptor_new(&d, ids.get(), MemoryReader::Read, &reader), TAVRIN_OK);
    Bytes buffer(kChunk);
    std::size_t n = 99;
    EXPECT_EQ(tavrin_age_decryptor_read(d, buffer.data(), 0, &n), TAVRIN_E_BAD_ARGUMENT);
    EXPECT_EQ(n, 0u);
    Bytes back;
    int status = TAVRIN_OK;
    while ((status = tavrin_age_decryptor_read(d, buffer.data(), buffer.size(), &n)) == TAVRIN_OK &&
           n > 0) {
        back.insert(back.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    EXPECT_EQ(status, TAVRIN_OK);
    EXPECT_EQ(back, plain);
    tavrin_age_decryptor_free(d);
}

// Callables written in the call itself: the encryptor and the decryptor keep
// their own copies, so the temporaries may end with the call (and a
// decryptor's source keeps its own state from call to call).
TEST(StreamEnds, TemporaryCallablesAreKept) {
    const age::Recipients to = PassphraseRecipients();
    const Bytes plain = Pattern(2 * kChunk + 5);
    Bytes file;
    age::Encryptor e;
    ASSERT_EQ(e.start(to, age::Format::Binary,
                      [&file](std::span<const unsigned char> data) {
                          file.insert(file.end(), data.begin(), data.end());
                          return EngineStatus::Ok;
                      }),
              EngineStatus::Ok);
    ASSERT_EQ(e.write(plain), EngineStatus::Ok);
    ASSERT_EQ(e.finish(), EngineStatus::Ok);

    const age::Identities ids = PassphraseIdentities();
    age::Decryptor d;
    ASSERT_EQ(d.open(ids,
                     [&file, at = std::size_t{0}](std::span<unsigned char> buffer,
                                                  std::size_t& length) mutable {
                         length = std::min(buffer.size(), file.size() - at);
                         std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), length,
                                     buffer.begin());
                         at += length;
                         return EngineStatus::Ok;
                     }),
              EngineStatus::Ok)
        << age::LastError();
    Bytes back;
    unsigned char buffer[10000];
    std::size_t n = 0;
    do {
        ASSERT_EQ(d.read(buffer, n), EngineStatus::Ok) << age::LastError();
        back.insert(back.end(), buffer, buffer + n);
    } while (n > 0);
    EXPECT_TRUE(back == plain);
}

// The caller's functions decide the stream's fate: a sink that fails stops
// the encryption with its own status, or CALLBACK_FAILED for one of its own.
TEST(StreamEnds, FailingCallbacksStopTheStreamWithTheirStatus) {
    const age::Recipients to = PassphraseRecipients();
    for (const int result : {int{TAVRIN_E_DISK_FULL}, 5, -12345}) {
        SCOPED_TRACE(result);
        int calls = 0;
        const age::Sink sink = [&](std::span<const unsigned char>) {
            // The header and the nonce go through; the first chunk fails.
            return ++calls > 2 ? static_cast<EngineStatus>(result) : EngineStatus::Ok;
        };
        age::Encryptor e;
        ASSERT_EQ(e.start(to, age::Format::Binary, sink), EngineStatus::Ok);
        const Bytes plain = Pattern(3 * kChunk);
        const EngineStatus expected =
            result == TAVRIN_E_DISK_FULL ? EngineStatus::DiskFull : EngineStatus::CallbackFailed;
        EXPECT_EQ(e.write(plain), expected);
        EXPECT_EQ(e.finish(), EngineStatus::StreamClosed);
    }
}

// Gives `data` until `failAt` bytes are read, then reads `folder`, which
// fails as a descriptor read does.
struct FailingReader {
    MemoryReader data;
    std::size_t failAt;
    int folder;
    static int Read(void* context, unsigned char* buffer, std::size_t capacity, std::size_t* n) {
        auto& self = *static_cast<FailingReader*>(context);
        if (self.data.at < self.failAt) return MemoryReader::Read(&self.data, buffer, capacity, n);
        return tavrin_fd_read(&self.folder, buffer, capacity, n);
    }
};

// One call reading the caller's function: past its first batch the payload
// runs on the pipeline, whose producer thread calls the function. Any size
// and either form decrypts to the plaintext; a function that fails on that
// thread still leaves its status and its sentence with the caller.
TEST(OneCallEncryption, ReadsTheCallersFunctionOnThePipeline) {
    constexpr std::size_t kBatch = 16 * kChunk;
    const age::Recipients to = PassphraseRecipients();
    const age::Identities ids = PassphraseIdentities();
    struct Case {
        std::size_t size;
        std::size_t readStep;
    };
    const Case cases[] = {
        {0, SIZE_MAX}, {kBatch, SIZE_MAX}, {kBatch + 1, 100'000}, {3 * kBatch + 7, 4093}};
    for (const age::Format format : {age::Format::Binary, age::Format::Armored}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.size << " bytes, armored " << (format == age::Format::Armored));
            const Bytes plain = Pattern(c.size, static_cast<unsigned>(c.size % 251 + 1));
            MemoryReader reader{plain, c.readStep};
            Bytes file;
            ASSERT_EQ(tavrin_age_encrypt(to.get(), static_cast<int>(format), MemoryReader::Read,
                                         &reader, AppendTo, &file),
                      TAVRIN_OK)
                << age::LastError();
            Bytes back;
            ASSERT_EQ(age::DecryptMemory(ids, file, back), EngineStatus::Ok) << age::LastError();
            EXPECT_TRUE(back == plain);
        }
    }

    // Two batches come, then the descriptor read fails (a folder).
    const Bytes plain = Pattern(4 * kBatch);
    FailingReader failing{{plain}, 2 * kBatch, ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    ASSERT_GE(failing.folder, 0);
    Bytes file;
    EXPECT_EQ(tavrin_age_encrypt(to.get(), TAVRIN_AGE_BINARY, FailingReader::Read, &failing,
                                 AppendTo, &file),
              TAVRIN_E_IO);
    EXPECT_NE(age::LastError().find("reading from descriptor"), std::string::npos)
        << age::LastError();
    ::close(failing.folder);
}

// The armored text with every line ending in CRLF, as a copy that went
// through a text-mode transfer may have it.
Bytes WithCrlf(const Bytes& text) {
    Bytes out;
    for (const unsigned char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// One call decrypting the caller's function: past its first batch the
// payload is opened on the pipeline (armor decoded by its workers), whose
// producer thread calls the function. Every size and form, read in odd
// steps, gives the plaintext back; a failure in a later batch names its
// chunk and releases exactly the chunks before it; a function that fails on
// the producer thread leaves its status and its sentence with the caller.
TEST(OneCallDecryption, OpensOnThePipelineAndNamesWhatFailed) {
    constexpr std::size_t kBatch = 16 * kChunk;
    const age::Identities ids = PassphraseIdentities();
    enum class Form { Binary, Armored, ArmoredCrlf };
    const auto fileOf = [](const Bytes& plain, Form form) {
        if (form == Form::Binary) return Encrypted(plain);
        const Bytes armored = Encrypted(plain, age::Format::Armored);
        return form == Form::Armored ? armored : WithCrlf(armored);
    };
    for (const Form form : {Form::Binary, Form::Armored, Form::ArmoredCrlf}) {
        for (const std::size_t size : {kBatch, kBatch + 1, 3 * kBatch + 7}) {
            SCOPED_TRACE(testing::Message() << size << " bytes, form " << static_cast<int>(form));
            const Bytes plain = Pattern(size, static_cast<unsigned>(size % 251 + 1));
            const Bytes file = fileOf(plain, form);
            MemoryReader reader{file, size % 2 == 0 ? std::size_t{100'003} : std::size_t{4093}};
            Bytes back;
            ASSERT_EQ(tavrin_age_decrypt(ids.get(), MemoryReader::Read, &reader, AppendTo, &back),
                      TAVRIN_OK)
                << age::LastError();
            EXPECT_TRUE(back == plain) << back.size() << " bytes back of " << size;
        }
    }

    const Bytes plain = Pattern(3 * kBatch);
    const Bytes good = Encrypted(plain);
    const std::size_t chunksAt = good.size() - (plain.size() + 48 * 16);
    Bytes altered = good;
    altered[chunksAt + 37 * (kChunk + 16) + 5] ^= 1;
    const Bytes cut(good.begin(), good.begin() + chunksAt + 40 * (kChunk + 16));
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes badArmor = Encrypted(plain, age::Format::Armored);
    badArmor[badArmor.size() / 2] = '*';
    struct Case {
        Failure expect;
        const Bytes& file;
        std::size_t released;  // chunks
    };
    const Case cases[] = {
        {{"chunk 37 altered", TAVRIN_E_PAYLOAD_ALTERED, "chunk 37 (counting from 0) of the"},
         altered,
         37},
        {{"cut after chunk 39", TAVRIN_E_TRUNCATED, "chunk 40 (counting from 0) is missing"},
         cut,
         40},
        {{"a byte after the last chunk", TAVRIN_E_TRAILING_DATA, "last chunk, chunk 47 "},
         trailing,
         48},
        {{"armor broken halfway", TAVRIN_E_ARMOR_INVALID, "ASCII armor is malformed"},
         badArmor,
         16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect.name);
        Bytes released;
        EXPECT_EQ(DecryptWith(ids, c.file, released), c.expect.status);
        EXPECT_NE(age::LastError().find(c.expect.sentence), std::string::npos) << age::LastError();
        EXPECT_LE(released.size(), c.released * kChunk);
        EXPECT_GE(released.size() + kBatch, c.released * kChunk);
        EXPECT_EQ(released.size() % kChunk, 0u);
        EXPECT_TRUE(std::equal(released.begin(), released.end(), plain.begin()));
    }

    // Two batches come, then the descriptor read fails (a folder).
    FailingReader failing{{good}, 2 * kBatch, ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    ASSERT_GE(failing.folder, 0);
    Bytes released;
    EXPECT_EQ(tavrin_age_decrypt(ids.get(), FailingReader::Read, &failing, AppendTo, &released),
              TAVRIN_E_IO);
    EXPECT_NE(age::LastError().find("reading from descriptor"), std::string::npos)
        << age::LastError();
    ::close(failing.folder);
}

// Memory does not grow with the stream: 512 MiB pushed through a pipe by one
// thread and pulled out by another raise the peak by a small fraction of it.
TEST(StreamMemory, StaysBoundedWhateverTheSize) {
    constexpr std::size_t kTotal = std::size_t{512} << 20;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const age::Recipients to = PassphraseRecipients();
    EngineStatus encrypted = EngineStatus::Internal;
    std::thread writer([&] {
        int out = fds[1];
        const age::Sink sink = [&](std::span<const unsigned char> data) {
            return static_cast<EngineStatus>(tavrin_fd_write(&out, data.data(), data.size()));
        };
        age::Encryptor e;
        const Bytes piece = Pattern(1 << 20);
        encrypted = e.start(to, age::Format::Binary, sink);
        for (std::size_t done = 0; encrypted == EngineStatus::Ok && done < kTotal;
             done += piece.size()) {
            encrypted = e.write(piece);
        }
        if (encrypted == EngineStatus::Ok) encrypted = e.finish();
        ::close(fds[1]);
    });
    age::Decryptor d;
    const age::Identities ids = PassphraseIdentities();
    EngineStatus decrypted = d.open(ids, fds[0]);
    std::uint64_t total = 0;
    Bytes buffer(1 << 20);
    for (std::size_t n = 1; decrypted == EngineStatus::Ok && n > 0; total += n) {
        decrypted = d.read(buffer, n);
    }
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(encrypted, EngineStatus::Ok);
    EXPECT_EQ(decrypted, EngineStatus::Ok) << age::LastError();
    EXPECT_EQ(total, kTotal);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "KiB more at the peak";
}

// A descriptor holding `bytes`, read from its start.
int MemoryFile(const Bytes& bytes) {
    const int fd = ::memfd_create("age-file", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// The C++ handles opened on a descriptor may be moved (returned from a
// function, kept in a container): the moved handle reads its own descriptor,
// whatever then happens to the object it was moved from.
TEST(CxxHandles, OpenedOnADescriptorStillReadItAfterAMove) {
    const Bytes plain = Pattern(3 * kChunk + 5, 1), other = Pattern(kChunk, 2);
    const age::Identities ids = PassphraseIdentities();
    const Bytes plainFile = Encrypted(plain), otherFile = Encrypted(other);
    const int fds[] = {MemoryFile(plainFile), MemoryFile(otherFile), MemoryFile(plainFile),
                       MemoryFile(otherFile)};

    age::Decryptor first;
    ASSERT_EQ(first.open(ids, fds[0]), EngineStatus::Ok) << age::LastError();
    age::Decryptor moved(std::move(first));
    ASSERT_EQ(first.open(ids, fds[1]), EngineStatus::Ok) << age::LastError();
    Bytes back(plain.size() + 1);
    std::size_t total = 0;
    for (std::size_t n = 1; n > 0; total += n) {
        ASSERT_EQ(moved.read(std::span(back).subspan(total), n), EngineStatus::Ok)
            << age::LastError();
    }
    back.resize(total);
    EXPECT_TRUE(back == plain) << total << " bytes back of " << plain.size();

    age::Seekable firstAccess;
    ASSERT_EQ(firstAccess.open(ids, fds[2], plainFile.size()), EngineStatus::Ok)
        << age::LastError();
    age::Seekable movedAccess(std::move(firstAccess));
    ASSERT_EQ(firstAccess.open(ids, fds[3], otherFile.size()), EngineStatus::Ok)
        << age::LastError();
    Bytes range(100);
    std::size_t done = 0;
    ASSERT_EQ(movedAccess.read(2 * kChunk - 50, range, done), EngineStatus::Ok) << age::LastError();
    EXPECT_EQ(done, range.size());
    EXPECT_TRUE(std::equal(range.begin(), range.end(), plain.begin() + 2 * kChunk - 50));
    for (const int fd : fds) ::close(fd);
}

}  // namespace
}  // namespace tavrin::library_test
