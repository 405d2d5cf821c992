// <tavrin/age.h>: recipients, identities, the push encryptor, the pull
// decryptor, whole streams and memory buffers, over the age layer's streams.
#include <tavrin/age.h>

#include <sodium.h>

#include <cstring>
#include <string>

#include "age/age_core.h"
#include "age/age_header.h"
#include "age/age_plugin.h"
#include "age/kdf_budget.h"
#include "age_api/age_decryption.h"
#include "age_api/age_handles.h"
#include "age_api/callback_ends.h"
#include "age_api/handle_use.h"
#include "age_api/status.h"

// Puts a C interface over the age streams: recipient and identity lists, a push encryptor, a pull
// decryptor, and one-call forms over callbacks or memory. Calls that return a status do their work
// inside CEntry or OneCallAtATime, and Explain gives a failed stream operation a sentence when
// none is set yet. An encryptor is started on creation, fed by writes and closed by finish; a
// decryptor is started on creation and then read piece by piece. The memory forms dress a span and
// a fixed room as callbacks and pass through the same callback entry points. CheckNewFile guards
// encryption and size prediction alike.
struct tavrin_age_encryptor {
    explicit tavrin_age_encryptor(tavrin_write_fn write, void* context) : sink(write, context) {}
    // Kept in the handle beside the stream: start() is handed this sink once, and the later
    // write() and finish() calls no longer name it.
    tavrin::CallbackSink sink;
    tavrin::age::StreamEncryptor stream;
    tavrin::HandleUse use;
};
struct tavrin_age_decryptor {
    explicit tavrin_age_decryptor(tavrin_read_fn read, void* context)
        : source(read, context), stream(source) {}
    // Must stay declared before stream, which is constructed from it: members are built in
    // declaration order and destroyed in reverse.
    tavrin::CallbackSource source;
    tavrin::age::StreamDecryptor stream;
    tavrin::HandleUse use;
};

namespace tavrin {

// Returns the status unchanged, so callers can wrap a result in it directly. A sentence already
// set by a deeper layer wins, since it is closer to the cause; otherwise the text is "operation:
// why", and with no reason at all the status name stands in for it.
EngineStatus Explain(EngineStatus status, const char* operation, const std::string& why) {
    if (status != EngineStatus::Ok && !HasLastError()) {
        // A plugin that failed to wrap left its sentence on this thread.
        std::string said = why.empty() && status == EngineStatus::PluginFailed
                               ? age::TakePluginWrapFailure()
                               : why;
        SetLastError(std::string(operation) + ": " +
                     (said.empty() ? tavrin_status_name(ToInt(status)) : said));
    }
    return status;
}

// Wraps the C callback and its context as a PassphraseReader; a null callback gives an empty one.
// The context pointer is captured as it is, so it has to stay valid for as long as the reader may
// be called.
age::PassphraseReader PassphraseReaderOf(tavrin_passphrase_fn reader, void* context) {
    if (reader == nullptr) return {};
    return [reader, context](std::string_view prompt, SecureBuffer& passphrase) {
        constexpr std::size_t kRoom = 4096;
        SecureBuffer typed = SecureBuffer::TryAllocate(kRoom);
        if (typed.empty()) return false;
        // A string_view need not end in a NUL, and the C callback takes a plain char pointer, so
        // the prompt is copied into a string first.
        const std::string text(prompt);
        std::size_t length = 0;
        // The callback fails by returning non-zero, by leaving the length at 0, or by claiming
        // more than the room it was given. With 4096 bytes of room, a length of 4096 is accepted
        // and 4097 refused; first(length) below relies on that bound.
        if (reader(context, text.c_str(), reinterpret_cast<char*>(typed.data()), typed.size(),
                   &length) != 0 ||
            length == 0 || length > typed.size()) {
            return false;
        }
        // Only the bytes the callback reported are handed over, not the whole 4096-byte room,
        // whose tail would otherwise become part of the passphrase.
        passphrase = SecureBuffer::CopyOf(typed.bytes().first(length));
        return true;
    };
}

// The returned function holds a reference to the identities, not a copy, so it must not be called
// after they are gone.
age::FileKeyUnwrapper UnwrapFor(const AgeIdentities& identities) {
    return [&identities](const age::Header& header, SecureBuffer& fileKey, std::string& why) {
        return identities.unwrap(header, fileKey, why);
    };
}

// The checks shared by each way of making a new file, run before any stream is started. The
// recipient count comes first, then the flags, then the age layer's own rules on the list as a
// whole.
EngineStatus CheckNewFile(const AgeRecipients& recipients, int flags, const char* operation) {
    const std::string what(operation);
    if (recipients.count() == 0)
        return Fail(EngineStatus::BadArgument, what + ": no recipient given");
    // Any bit other than the armor flag is refused instead of ignored, so a caller asking for
    // something unknown is told so.
    if ((flags & ~TAVRIN_AGE_ARMOR) != 0) {
        return Fail(EngineStatus::BadArgument, what + ": unknown flags");
    }
    const auto list = recipients.list();
    const EngineStatus s = age::CheckRecipients(list);
    // Only this status gets a sentence here, because the number of recipients is at hand; other
    // failures go back with whatever the age layer has set.
    if (s == EngineStatus::HeaderTooLarge) {
        return Fail(s, what + " to " + std::to_string(list.size()) +
                           " recipients: " + age::HeaderLimitSentence());
    }
    return s;
}

namespace {

std::span<const unsigned char> Bytes(const char* text, std::size_t length) {
    return {reinterpret_cast<const unsigned char*>(text), length};
}

EngineStatus StartEncryption(tavrin_age_encryptor& e, const tavrin_age_recipients& recipients,
                             int flags) {
    // Checked before start(), so a refused list or flag never gets as far as the caller's sink.
    if (EngineStatus s = CheckNewFile(recipients.keys, flags, "encrypting");
        s != EngineStatus::Ok) {
        return s;
    }
    // The reason is passed as an empty string, which lets Explain pick up the sentence of a plugin
    // that failed to wrap the file key.
    return Explain(e.stream.start(e.sink, (flags & TAVRIN_AGE_ARMOR) != 0, recipients.keys.list()),
                   "encrypting", "");
}

// Memory as a sink of fixed room.
struct Room {
    // The caller's memory, not owned. The used count starts at 0 and never passes the capacity, as
    // WriteIntoRoom is what advances it and checks first.
    unsigned char* at;
    std::size_t capacity;
    std::size_t used = 0;
};
int WriteIntoRoom(void* context, const unsigned char* data, std::size_t length) {
    Room& room = *static_cast<Room*>(context);
    // Compared by subtraction because used + length could wrap round. With a capacity of 100 and
    // 90 used, a write of 20 is larger than the 10 left and is refused whole: nothing of it is
    // copied, though the earlier 90 bytes stay in the output.
    if (length > room.capacity - room.used) return TAVRIN_E_BUFFER_TOO_SMALL;
    std::memcpy(room.at + room.used, data, length);
    room.used += length;
    return 0;
}

// Memory as a source.
struct Span {
    const unsigned char* at;
    std::size_t length;
};
// Hands out the span from the front and shrinks it, so the struct itself is the read position. Ten
// bytes read with a capacity of 4 come as 4, 4 and 2, and then a length of 0 with status 0 marks
// the end.
int ReadFromSpan(void* context, unsigned char* buffer, std::size_t capacity, std::size_t* length) {
    Span& span = *static_cast<Span*>(context);
    *length = std::min(capacity, span.length);
    // An empty input may have a null pointer, which memcpy must not be given even for zero bytes.
    if (*length > 0) std::memcpy(buffer, span.at, *length);
    span.at += *length;
    span.length -= *length;
    return 0;
}

// What a memory-to-memory operation leaves in its output when it fails.
enum class OnFailure { KeepOutput, WipeOutput };

// A memory-to-memory operation: the callback form `run` (its read and write
// functions with their contexts) over the input span and the output room.
template <typename Run>
int MemoryToMemory(const char* operation, const unsigned char* input, std::size_t input_length,
                   unsigned char* output, std::size_t capacity, std::size_t* output_length,
                   OnFailure onFailure, Run&& run) {
    // Set before anything can fail, so a caller that ignores the status still sees an output
    // length of 0.
    if (output_length != nullptr) *output_length = 0;
    // A null pointer is accepted where its length is 0: an empty input, or an output without room.
    // The output length itself is required, as the caller could not otherwise tell how much was
    // written.
    if ((input == nullptr && input_length > 0) || (output == nullptr && capacity > 0) ||
        output_length == nullptr) {
        return CEntry(operation, [] { return EngineStatus::BadArgument; });
    }
    Span in{input, input_length};
    Room room{output, capacity};
    // Both structs live on this stack frame and are passed by address, so the operation must be
    // done with its callbacks by the time it returns. It sets its own error, which is why the call
    // is not wrapped in CEntry here.
    const int status = run(ReadFromSpan, &in, WriteIntoRoom, &room);
    if (status == TAVRIN_OK) {
        *output_length = room.used;
    } else if (onFailure == OnFailure::WipeOutput && room.used > 0) {
        // Room is filled from its start without gaps, so the first used bytes are exactly what
        // this operation wrote; the rest of the caller's buffer is left alone. sodium_memzero is
        // used because a plain memset may be optimised away.
        sodium_memzero(output, room.used);
    }
    return status;
}

}  // namespace
}  // namespace tavrin

using tavrin::CEntry;
using tavrin::EngineStatus;

extern "C" int tavrin_age_recipients_new(tavrin_age_recipients** recipients) {
    return CEntry("making recipients", [&] { return tavrin::NewHandle(recipients); });
}

extern "C" void tavrin_age_recipients_free(tavrin_age_recipients* recipients) {
    tavrin::FreeHandle(recipients);
}

extern "C" int tavrin_age_recipients_add_passphrase(tavrin_age_recipients* recipients,
                                                    const char* passphrase, std::size_t length,
                                                    int work_factor) {
    return CEntry("adding a passphrase recipient", [&] {
        // A null passphrase with length 0 passes this test and is left for addPassphrase to judge.
        if (recipients == nullptr || (passphrase == nullptr && length > 0)) {
            return EngineStatus::BadArgument;
        }
        // A factor whose memory cannot be had is refused now, not when the
        // file is written.
        const int factor = work_factor == 0 ? tavrin::kDefaultScryptWorkFactor : work_factor;
        // The range is tested before the memory, so a factor outside the limits skips the budget
        // check and goes on to addPassphrase, whose status then answers for it.
        if (std::string why; factor >= tavrin::kMinScryptWorkFactor &&
                             factor <= tavrin::kMaxScryptWorkFactor &&
                             tavrin::CheckScryptMemory(factor, why) != EngineStatus::Ok) {
            return tavrin::Fail(EngineStatus::KdfOverBudget,
                                "adding a passphrase recipient: " + why);
        }
        // Passes on the caller's own work factor, so 0 arrives as 0; the default worked out above
        // serves only the memory check.
        return recipients->keys.addPassphrase(tavrin::Bytes(passphrase, length), work_factor);
    });
}

extern "C" int tavrin_age_recipients_add(tavrin_age_recipients* recipients, const char* recipient) {
    return CEntry("adding a recipient", [&] {
        if (recipients == nullptr || recipient == nullptr) return EngineStatus::BadArgument;
        std::string why;
        return tavrin::Explain(recipients->keys.addRecipient(recipient, why), "adding a recipient",
                               why);
    });
}

extern "C" int tavrin_age_recipients_add_file(tavrin_age_recipients* recipients, const char* text,
                                              std::size_t length) {
    return CEntry("reading a recipients file", [&] {
        if (recipients == nullptr || (text == nullptr && length > 0)) {
            return EngineStatus::BadArgument;
        }
        std::string why;
        const EngineStatus status = recipients->keys.addRecipientsFile({text, length}, why);
        // Lines skipped are told to the caller beside the success.
        if (status == EngineStatus::Ok && !why.empty()) {
            tavrin::SetLastError(why);
        }
        // After a success this only returns the status: Explain sets no sentence for Ok, so the
        // note on skipped lines set above is not overwritten.
        return tavrin::Explain(status, "reading a recipients file", why);
    });
}

extern "C" std::size_t tavrin_age_recipients_count(const tavrin_age_recipients* recipients) {
    // A null handle counts as an empty list, since a plain count has no way to report an error.
    return recipients != nullptr ? recipients->keys.count() : 0;
}

extern "C" int tavrin_age_identities_new(tavrin_age_identities** identities) {
    return CEntry("making identities", [&] { return tavrin::NewHandle(identities); });
}

extern "C" void tavrin_age_identities_free(tavrin_age_identities* identities) {
    tavrin::FreeHandle(identities);
}

extern "C" int tavrin_age_identities_add_passphrase(tavrin_age_identities* identities,
                                                    const char* passphrase, std::size_t length) {
    return CEntry("adding a passphrase identity", [&] {
        if (identities == nullptr || (passphrase == nullptr && length > 0)) {
            return EngineStatus::BadArgument;
        }
        return identities->keys.addPassphrase(tavrin::Bytes(passphrase, length));
    });
}

extern "C" int tavrin_age_identities_add(tavrin_age_identities* identities, const char* text,
                                         std::size_t length) {
    return CEntry("reading an identity file", [&] {
        if (identities == nullptr || (text == nullptr && length > 0)) {
            return EngineStatus::BadArgument;
        }
        std::string why;
        return tavrin::Explain(identities->keys.addIdentityFile({text, length}, why),
                               "reading an identity file", why);
    });
}

extern "C" int tavrin_age_identities_add_file(tavrin_age_identities* identities, const char* text,
                                              std::size_t length) {
    // The same operation under a second name, so its errors also speak of "reading an identity
    // file".
    return tavrin_age_identities_add(identities, text, length);
}

extern "C" int tavrin_age_identities_set_passphrase_reader(tavrin_age_identities* identities,
                                                           tavrin_passphrase_fn reader,
                                                           void* context) {
    return CEntry("setting the passphrase reader", [&] {
        if (identities == nullptr) return EngineStatus::BadArgument;
        // Replaces the reader held by the identities; passing a null function sets an empty one.
        // The context must outlive the identities' use of it.
        identities->keys.setPassphraseReader(tavrin::PassphraseReaderOf(reader, context));
        return EngineStatus::Ok;
    });
}

extern "C" int tavrin_age_identities_set_max_work_factor(tavrin_age_identities* identities,
                                                         int max_work_factor) {
    return CEntry("setting the highest work factor", [&] {
        if (identities == nullptr) return EngineStatus::BadArgument;
        return identities->keys.setMaxWorkFactor(max_work_factor);
    });
}

// Works out the size without encrypting anything: the header size follows from the shapes of the
// recipients' stanzas, and the payload and armor from the plaintext size. The result is written
// only on success, so after a failure the caller's variable keeps its old value.
extern "C" int tavrin_age_encrypted_size(const tavrin_age_recipients* recipients, int flags,
                                         std::uint64_t plaintext_size, std::uint64_t* size) {
    return CEntry("predicting the encrypted size", [&] {
        if (recipients == nullptr || size == nullptr) return EngineStatus::BadArgument;
        // The same checks as a real encryption, so that no size is promised for a file these
        // checks would refuse.
        if (EngineStatus s =
                tavrin::CheckNewFile(recipients->keys, flags, "predicting the encrypted size");
            s != EngineStatus::Ok) {
            return s;
        }
        // Must come before shapes() is used below: a plugin recipient makes the header length
        // unknowable in advance, and a guess would be worse than a refusal.
        if (!recipients->keys.shapesKnown()) {
            return tavrin::Fail(EngineStatus::BadArgument,
                                "predicting the encrypted size: a plugin's stanzas are known only "
                                "once it has wrapped the file key");
        }
        const auto predicted =
            tavrin::age::EncryptedFileSize(tavrin::age::HeaderSize(recipients->keys.shapes()),
                                           plaintext_size, (flags & TAVRIN_AGE_ARMOR) != 0);
        // An empty result means that the total does not fit the 64-bit size, so it is reported
        // rather than wrapped to a small number.
        if (!predicted) {
            return tavrin::Fail(
                EngineStatus::BadArgument,
                "predicting the encrypted size: the file would be larger than 2^64 bytes");
        }
        *size = *predicted;
        return EngineStatus::Ok;
    });
}

extern "C" int tavrin_age_encryptor_new(tavrin_age_encryptor** encryptor,
                                        const tavrin_age_recipients* recipients, int flags,
                                        tavrin_write_fn write, void* context) {
    return CEntry("encrypting", [&] {
        if (encryptor == nullptr) return EngineStatus::BadArgument;
        *encryptor = nullptr;
        // Tested after the handle has been nulled, so from here on each failure leaves the caller
        // a null handle instead of a stale one.
        if (recipients == nullptr || write == nullptr) return EngineStatus::BadArgument;
        auto made = std::make_unique<tavrin_age_encryptor>(write, context);
        const EngineStatus s = tavrin::StartEncryption(*made, *recipients, flags);
        // Ownership passes to the caller only after a successful start; otherwise the unique_ptr
        // destroys the half-made encryptor on return.
        if (s == EngineStatus::Ok) *encryptor = made.release();
        return s;
    });
}

extern "C" int tavrin_age_encryptor_write(tavrin_age_encryptor* encryptor,
                                          const unsigned char* data, std::size_t length) {
    // The null handle is turned away before OneCallAtATime, which works on the handle itself;
    // CEntry is used just to report the error in the usual way. Null data with a length of 0 is
    // let through as an empty write.
    if (encryptor == nullptr || (data == nullptr && length > 0)) {
        return CEntry("encrypting", [] { return EngineStatus::BadArgument; });
    }
    return tavrin::OneCallAtATime(encryptor, "encrypting", [&](tavrin_age_encryptor& e) {
        return tavrin::Explain(e.stream.write({data, length}), "encrypting", "");
    });
}

extern "C" int tavrin_age_encryptor_finish(tavrin_age_encryptor* encryptor) {
    if (encryptor == nullptr) return CEntry("encrypting", [] { return EngineStatus::BadArgument; });
    // Closes the stream and has to be called by the user of the handle: tavrin_age_encryptor_free
    // makes no call to it.
    return tavrin::OneCallAtATime(encryptor, "encrypting", [](tavrin_age_encryptor& e) {
        return tavrin::Explain(e.stream.finish(), "encrypting", "");
    });
}

extern "C" void tavrin_age_encryptor_free(tavrin_age_encryptor* encryptor) {
    // Encryptors and decryptors go through FreeWhenIdle where the plain lists use FreeHandle,
    // since their calls run under OneCallAtATime.
    tavrin::FreeWhenIdle(encryptor);
}

extern "C" int tavrin_age_decryptor_new(tavrin_age_decryptor** decryptor,
                                        const tavrin_age_identities* identities,
                                        tavrin_read_fn read, void* context) {
    return CEntry("decrypting", [&] {
        if (decryptor == nullptr) return EngineStatus::BadArgument;
        *decryptor = nullptr;
        if (identities == nullptr || read == nullptr) return EngineStatus::BadArgument;
        auto made = std::make_unique<tavrin_age_decryptor>(read, context);
        // The identities are needed by reference while start() unwraps the file key, so they must
        // stay alive and unchanged during this call.
        const EngineStatus s = made->stream.start(tavrin::UnwrapFor(identities->keys));
        if (s == EngineStatus::Ok) *decryptor = made.release();
        // On success the pointer has been released and is null, hence the test before asking the
        // stream for its reason. On failure the decryptor still exists here, and its text is read
        // before it is destroyed.
        return tavrin::Explain(s, "decrypting", made ? made->stream.failure() : "");
    });
}

extern "C" int tavrin_age_decryptor_read(tavrin_age_decryptor* decryptor, unsigned char* buffer,
                                         std::size_t capacity, std::size_t* length) {
    // Done ahead of the argument check, so that a refused call also reports 0 bytes.
    if (length != nullptr) *length = 0;
    // No room is refused rather than answered with 0 bytes, which would read
    // as the end of the file.
    if (decryptor == nullptr || length == nullptr || buffer == nullptr || capacity == 0) {
        return CEntry("decrypting", [] { return EngineStatus::BadArgument; });
    }
    return tavrin::OneCallAtATime(decryptor, "decrypting", [&](tavrin_age_decryptor& d) {
        return tavrin::Explain(d.stream.read(buffer, capacity, *length), "decrypting",
                               d.stream.failure());
    });
}

extern "C" int tavrin_age_decryptor_armored(const tavrin_age_decryptor* decryptor) {
    // The && binds tighter than the ?:, so a null handle gives 0, the same answer as a binary
    // file.
    return decryptor != nullptr && decryptor->stream.armored() ? 1 : 0;
}

extern "C" void tavrin_age_decryptor_free(tavrin_age_decryptor* decryptor) {
    tavrin::FreeWhenIdle(decryptor);
}

extern "C" int tavrin_age_encrypt(const tavrin_age_recipients* recipients, int flags,
                                  tavrin_read_fn read, void* read_context, tavrin_write_fn write,
                                  void* write_context) {
    return CEntry("encrypting", [&] {
        if (recipients == nullptr || read == nullptr || write == nullptr) {
            return EngineStatus::BadArgument;
        }
        // Refuses bad flags or recipients before either callback has been called.
        if (EngineStatus s = tavrin::CheckNewFile(recipients->keys, flags, "encrypting");
            s != EngineStatus::Ok) {
            return s;
        }
        // On the payload pipeline: `read` is called by its producer thread.
        tavrin::CallbackSource source(read, read_context);
        tavrin::CallbackSink sink(write, write_context);
        tavrin::age::StreamOptions options;
        options.armored = (flags & TAVRIN_AGE_ARMOR) != 0;
        const auto list = recipients->keys.list();
        const EngineStatus s =
            tavrin::age::EncryptStreamInOrder(source, sink, list, options).status;
        // Has to come before Explain: `read` ran on another thread, and its sentence should be in
        // place when Explain decides whether to write one of its own.
        source.passOnSentence();
        return tavrin::Explain(s, "encrypting", "");
    });
}

extern "C" int tavrin_age_decrypt(const tavrin_age_identities* identities, tavrin_read_fn read,
                                  void* read_context, tavrin_write_fn write, void* write_context) {
    return CEntry("decrypting", [&] {
        if (identities == nullptr || read == nullptr || write == nullptr) {
            return EngineStatus::BadArgument;
        }
        // On the payload pipeline: past the header, `read` is called by its
        // producer thread.
        tavrin::CallbackSource source(read, read_context);
        tavrin::CallbackSink sink(write, write_context);
        std::string why;
        // The empty braces stand where the file operations pass a progress function; this form
        // reports none. The sink may already have been given plaintext when a failure is returned,
        // so a caller must not rely on the output until the status is Ok.
        const EngineStatus s = tavrin::DecryptWholeFile(identities->keys, source, sink, {}, why);
        source.passOnSentence();
        return tavrin::Explain(s, "decrypting", why);
    });
}

extern "C" int tavrin_age_encrypt_memory(const tavrin_age_recipients* recipients, int flags,
                                         const unsigned char* input, std::size_t input_length,
                                         unsigned char* output, std::size_t capacity,
                                         std::size_t* output_length) {
    // On failure the bytes already written stay in the output, as they are ciphertext, while the
    // reported length stays 0. Too small a room ends the operation through WriteIntoRoom's status.
    return tavrin::MemoryToMemory(
        "encrypting", input, input_length, output, capacity, output_length,
        tavrin::OnFailure::KeepOutput, [&](auto read, void* in, auto write, void* out) {
            return tavrin_age_encrypt(recipients, flags, read, in, write, out);
        });
}

extern "C" int tavrin_age_decrypt_memory(const tavrin_age_identities* identities,
                                         const unsigned char* input, std::size_t input_length,
                                         unsigned char* output, std::size_t capacity,
                                         std::size_t* output_length) {
    // Plaintext of a file that failed to authenticate is not left behind.
    return tavrin::MemoryToMemory("decrypting", input, input_length, output, capacity,
                                  output_length, tavrin::OnFailure::WipeOutput,
                                  [&](auto read, void* in, auto write, void* out) {
                                      return tavrin_age_decrypt(identities, read, in, write, out);
                                  });
}
