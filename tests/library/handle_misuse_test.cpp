// What the C interface promises a careless caller: a handle called again from
// inside its own read or write function is refused with REENTERED while the
// running call goes on and its output stays whole; a handle freed there is
// freed only once that call returns; and a NULL where a pointer is documented
// is refused, never dereferenced.
#include <algorithm>

#include "library_test_support.h"

namespace tavrin::library_test {
namespace {

// The encryptor's sink, which calls the encryptor it belongs to.
struct ReenteringSink {
    // Null until the test sets it, so writes that arrive while the handle is still being created
    // are only collected. Write clears it again after one round of nested calls.
    tavrin_age_encryptor* encryptor = nullptr;
    Bytes file;
    // Both results start as TAVRIN_OK, so a sink that never got to call back fails the test's
    // checks for TAVRIN_E_REENTERED.
    int innerWrite = TAVRIN_OK;
    int innerFinish = TAVRIN_OK;
    bool freeInside = false;

    // Collects the encryptor's output and, on the first call after the handle is set, tries to
    // write, finish and perhaps free that same handle. It returns 0 in either case, so the outer
    // call sees a sink that worked, and any failure must come from the nested calls.
    static int Write(void* context, const unsigned char* data, std::size_t length) {
        auto& self = *static_cast<ReenteringSink*>(context);
        // The bytes are copied before the nested calls, so the collected file does not depend on
        // what those calls do to the handle or to data.
        self.file.insert(self.file.end(), data, data + length);
        if (self.encryptor != nullptr) {
            const unsigned char stray[3] = {1, 2, 3};
            // If these three bytes were taken, they would end up in the plaintext, and the
            // comparison after decryption would fail.
            self.innerWrite = tavrin_age_encryptor_write(self.encryptor, stray, sizeof stray);
            self.innerFinish = tavrin_age_encryptor_finish(self.encryptor);
            // Comes after both nested calls, since the handle must not be passed to anything once
            // it has been freed.
            if (self.freeInside) tavrin_age_encryptor_free(self.encryptor);
            // One outer write can reach the sink several times. Without this, the next chunk would
            // call the handle again, and with freeInside set it would free it twice.
            self.encryptor = nullptr;
        }
        return 0;
    }
};

// A failed decryption is only recorded here, not fatal, so the caller's comparison still runs on
// whatever plain holds.
Bytes Decrypted(const Bytes& file) {
    Bytes plain;
    EXPECT_EQ(age::DecryptMemory(PassphraseIdentities(), file, plain), EngineStatus::Ok)
        << age::LastError();
    return plain;
}

TEST(HandleReentry, TheEncryptorCalledFromItsSinkRefusesAndTheFileStaysWhole) {
    for (const bool freeInside : {false, true}) {
        SCOPED_TRACE(freeInside ? "freed inside the sink" : "kept");
        const age::Recipients to = PassphraseRecipients();
        ReenteringSink sink;
        sink.freeInside = freeInside;
        tavrin_age_encryptor* e = nullptr;
        ASSERT_EQ(
            tavrin_age_encryptor_new(&e, to.get(), TAVRIN_AGE_BINARY, ReenteringSink::Write, &sink),
            TAVRIN_OK);
        // More than a chunk, so the write itself has to hand output to the sink and does not leave
        // it all to finish.
        const Bytes plain = Pattern(3 * kChunk + 5);
        sink.encryptor = e;  // the first chunk's write calls back
        // A freed handle lives until this call returns; ASan sees any use after.
        EXPECT_EQ(tavrin_age_encryptor_write(e, plain.data(), plain.size()), TAVRIN_OK);
        EXPECT_EQ(sink.innerWrite, TAVRIN_E_REENTERED);
        EXPECT_EQ(sink.innerFinish, TAVRIN_E_REENTERED);
        // The handle is gone by now, so it can be neither finished nor freed again. The file
        // therefore lacks its end and is not decrypted; this round checks only the statuses.
        if (freeInside) continue;
        EXPECT_EQ(tavrin_age_encryptor_finish(e), TAVRIN_OK) << age::LastError();
        tavrin_age_encryptor_free(e);
        EXPECT_EQ(Decrypted(sink.file), plain);
    }
}

// The decryptor's source, which reads from the decryptor it feeds.
struct ReenteringSource {
    // Must stay the first member: the test fills it through the inner braces of {{file, 1000}},
    // while the other members keep their defaults.
    MemoryReader memory;
    tavrin_age_decryptor* decryptor = nullptr;
    int innerRead = TAVRIN_OK;
    // Any value but 0 will do: the test expects the refused read to set the length to 0, which a
    // start at 0 could not show.
    std::size_t innerLength = 99;

    // Makes the nested read once, then serves the request from memory as usual, so the outer read
    // gets its bytes and can go on to the end.
    static int Read(void* context, unsigned char* buffer, std::size_t capacity, std::size_t* n) {
        auto& self = *static_cast<ReenteringSource*>(context);
        if (self.decryptor != nullptr) {
            unsigned char scratch[100];
            self.innerRead = tavrin_age_decryptor_read(self.decryptor, scratch, sizeof scratch,
                                                       &self.innerLength);
            self.decryptor = nullptr;
        }
        return MemoryReader::Read(&self.memory, buffer, capacity, n);
    }
};

TEST(HandleReentry, TheDecryptorCalledFromItsSourceRefusesAndReadsOn) {
    const Bytes plain = Pattern(4 * kChunk + 7);
    const Bytes file = Encrypted(plain);
    ReenteringSource source{{file, 1000}};
    tavrin_age_decryptor* d = nullptr;
    const age::Identities ids = PassphraseIdentities();
    ASSERT_EQ(tavrin_age_decryptor_new(&d, ids.get(), ReenteringSource::Read, &source), TAVRIN_OK);
    // Set only once the handle exists, so reads made during its creation do not call back; the
    // first nested read happens inside tavrin_age_decryptor_read.
    source.decryptor = d;
    Bytes back;
    unsigned char buffer[5000];
    // n starts at 1 only to enter the loop. A read that succeeds with length 0 marks the end of
    // the plaintext, and a failed read leaves the test through the ASSERT.
    for (std::size_t n = 1; n > 0;) {
        ASSERT_EQ(tavrin_age_decryptor_read(d, buffer, sizeof buffer, &n), TAVRIN_OK)
            << age::LastError();
        back.insert(back.end(), buffer, buffer + n);
    }
    EXPECT_EQ(source.innerRead, TAVRIN_E_REENTERED);
    EXPECT_EQ(source.innerLength, 0u);
    EXPECT_EQ(back, plain);
    tavrin_age_decryptor_free(d);
}

// The source of a random-access handle, which reads from that handle inside its own callback. It
// holds the file by reference, so the bytes must outlive it.
struct ReenteringFile {
    const Bytes& data;
    tavrin_age_seekable* seekable = nullptr;
    int innerRead = TAVRIN_OK;

    // Serves at most what is left after offset: with 100 bytes of data, offset 90 and capacity 64
    // give 10, and offset 100 gives 0. The offset is compared first because the unsigned
    // subtraction would wrap around for an offset past the end.
    static int ReadAt(void* context, std::uint64_t offset, unsigned char* buffer,
                      std::size_t capacity, std::size_t* n) {
        auto& self = *static_cast<ReenteringFile*>(context);
        if (self.seekable != nullptr) {
            unsigned char scratch[10];
            std::size_t done = 0;
            self.innerRead = tavrin_age_seekable_read(self.seekable, 0, scratch, 10, &done);
            self.seekable = nullptr;
        }
        *n = offset >= self.data.size()
                 ? 0
                 : std::min<std::size_t>(capacity, self.data.size() - offset);
        if (*n > 0) std::memcpy(buffer, self.data.data() + offset, *n);
        return 0;
    }
};

TEST(HandleReentry, RandomAccessCalledFromItsSourceRefusesAndReadsOn) {
    const Bytes plain = Pattern(3 * kChunk);
    const Bytes file = Encrypted(plain);
    ReenteringFile source{file};
    tavrin_age_seekable* s = nullptr;
    const age::Identities ids = PassphraseIdentities();
    ASSERT_EQ(tavrin_age_seekable_new(&s, ids.get(), ReenteringFile::ReadAt, &source, file.size()),
              TAVRIN_OK);
    source.seekable = s;
    Bytes out(kChunk);
    std::size_t done = 0;
    // Asks for the whole second of three chunks, while the nested read asks for offset 0, so the
    // expected bytes are those of plain from kChunk up to 2 * kChunk.
    ASSERT_EQ(tavrin_age_seekable_read(s, kChunk, out.data(), out.size(), &done), TAVRIN_OK);
    EXPECT_EQ(source.innerRead, TAVRIN_E_REENTERED);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin() + kChunk));
    tavrin_age_seekable_free(s);
}

// Every pointer argument the header documents, given NULL, is refused with
// BAD_ARGUMENT (or, for the sentence, only its length is told).
TEST(NullArguments, AreRefusedNeverFollowed) {
    // Comes first because it leaves the sentence that the next lines measure. No other library
    // call may come between, as it could replace that sentence.
    ASSERT_EQ(tavrin_age_recipients_add(nullptr, "x"), TAVRIN_E_BAD_ARGUMENT);
    const std::size_t length = std::string("adding a recipient: bad argument").size();
    // The sentence has 32 characters, and 32 is returned for a capacity of 10 as for 0: the full
    // length without a terminating zero.
    EXPECT_EQ(tavrin_last_error(nullptr, 10), length);
    EXPECT_EQ(tavrin_last_error(nullptr, 0), length);

    const Bytes file = Encrypted(Pattern(100));
    MemoryReader reader{file};
    const age::Identities ids = PassphraseIdentities();
    tavrin_age_decryptor* d = nullptr;
    ASSERT_EQ(tavrin_age_decryptor_new(&d, ids.get(), MemoryReader::Read, &reader), TAVRIN_OK);
    // Not a valid descriptor, so a call that went on to use it could not touch a real file.
    int fd = -1;
    unsigned char byte = 0;
    // Starts at 7 so that the check for 0 after the loop shows that refused reads reset the
    // length.
    std::size_t n = 7;
    // The calls run while this array is being filled, in the order listed; the loop below only
    // compares their results.
    const struct {
        const char* call;
        int status;
    } cases[] = {
        {"decryptor_read(NULL length)", tavrin_age_decryptor_read(d, &byte, 1, nullptr)},
        {"decryptor_read(NULL buffer)", tavrin_age_decryptor_read(d, nullptr, 1, &n)},
        {"encryptor_write(NULL)", tavrin_age_encryptor_write(nullptr, &byte, 1)},
        {"encryptor_finish(NULL)", tavrin_age_encryptor_finish(nullptr)},
        {"seekable_read(NULL)", tavrin_age_seekable_read(nullptr, 0, &byte, 1, &n)},
        {"fd_write(NULL context)", tavrin_fd_write(nullptr, &byte, 1)},
        {"fd_write(NULL data)", tavrin_fd_write(&fd, nullptr, 1)},
        {"fd_read(NULL context)", tavrin_fd_read(nullptr, &byte, 1, &n)},
        {"fd_read(NULL length)", tavrin_fd_read(&fd, &byte, 1, nullptr)},
        {"fd_read_at(NULL context)", tavrin_fd_read_at(nullptr, 0, &byte, 1, &n)},
        {"fd_read_at(NULL buffer)", tavrin_fd_read_at(&fd, 0, nullptr, 1, &n)},
        {"x25519_recipient(NULL)", tavrin_age_x25519_recipient(nullptr, nullptr)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.status, TAVRIN_E_BAD_ARGUMENT) << c.call;
    EXPECT_EQ(n, 0u);
    // The refused reads left the stream as it was.
    Bytes back(200);
    // The buffer is larger than the 100 bytes of plaintext, so one read can return them all, and a
    // byte lost to the refused reads would show in n.
    ASSERT_EQ(tavrin_age_decryptor_read(d, back.data(), back.size(), &n), TAVRIN_OK);
    EXPECT_EQ(n, 100u);
    tavrin_age_decryptor_free(d);
}

}  // namespace
}  // namespace tavrin::library_test
