// The age library for C++: RAII handles over <tavrin/age.h>, std::span and
// std::string_view in, statuses out, no exceptions. Inline code only, so it
// works with any C++20 compiler and either libstdc++ string ABI.
//
//     tavrin::age::Recipients to;
//     to.addPassphrase("correct horse battery staple");
//     std::vector<unsigned char> file;
//     if (tavrin::age::EncryptMemory(to, tavrin::age::Format::Armored, plain, file) !=
//         tavrin::EngineStatus::Ok) {
//         std::fprintf(stderr, "%s\n", tavrin::age::LastError().c_str());
//     }
//
// Every function returns an EngineStatus (Ok on success); after a failure
// LastError() gives the calling thread's sentence about it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/age.h>
#include <tavrin/engine_status.h>

namespace tavrin::age {

enum class Format { Binary = TAVRIN_AGE_BINARY, Armored = TAVRIN_AGE_ARMOR };

// The sentence about the calling thread's latest failure (empty after a success).
inline std::string LastError() {
    std::string text(tavrin_last_error(nullptr, 0), '\0');
    tavrin_last_error(text.data(), text.size() + 1);
    return text;
}

namespace detail {
inline EngineStatus Status(int status) {
    return static_cast<EngineStatus>(status);
}
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* handle) const { Free(handle); }
};
template <typename T, void (*Free)(T*)>
using Handle = std::unique_ptr<T, Deleter<T, Free>>;
}  // namespace detail

class Identities;

// What plugins ask of the user (see tavrin_age_plugin_ui): derive from it and
// give it to Recipients or Identities, which use it as long as they live (it
// must outlive them). Every request is refused unless overridden.
class PluginUi {
  public:
    virtual ~PluginUi() = default;
    virtual bool display(std::string_view /*plugin*/, std::string_view /*message*/) {
        return false;
    }
    // Up to answer.size() bytes of the user's answer into `answer`, the count
    // in `length`.
    virtual bool request(std::string_view /*plugin*/, std::string_view /*prompt*/, bool /*secret*/,
                         std::span<char> /*answer*/, std::size_t& /*length*/) {
        return false;
    }
    // `no` is empty when the plugin offers only `yes`.
    virtual bool confirm(std::string_view /*plugin*/, std::string_view /*message*/,
                         std::string_view /*yes*/, std::string_view /*no*/, bool& /*choseYes*/) {
        return false;
    }
    virtual void waiting(std::string_view /*plugin*/) {}

    // The C form that calls this object.
    tavrin_age_plugin_ui table() { return {this, &Display, &Request, &Confirm, &Waiting}; }

  private:
    static PluginUi& Self(void* context) { return *static_cast<PluginUi*>(context); }
    static int Display(void* context, const char* plugin, const char* message) {
        return Self(context).display(plugin, message) ? 0 : -1;
    }
    static int Request(void* context, const char* plugin, const char* prompt, int secret,
                       char* answer, std::size_t capacity, std::size_t* length) {
        return Self(context).request(plugin, prompt, secret != 0, {answer, capacity}, *length) ? 0
                                                                                               : -1;
    }
    static int Confirm(void* context, const char* plugin, const char* message, const char* yes,
                       const char* no, int* choseYes) {
        bool chose = false;
        const bool ok = Self(context).confirm(plugin, message, yes, no != nullptr ? no : "", chose);
        *choseYes = chose ? 1 : 0;
        return ok ? 0 : -1;
    }
    static void Waiting(void* context, const char* plugin) { Self(context).waiting(plugin); }
};

// Whom a new file is encrypted to.
class Recipients {
  public:
    Recipients() {
        tavrin_age_recipients* made = nullptr;
        if (tavrin_age_recipients_new(&made) == TAVRIN_OK) handle_.reset(made);
    }
    // work factor 0: the default (18).
    EngineStatus addPassphrase(std::string_view passphrase, int workFactor = 0) {
        return detail::Status(tavrin_age_recipients_add_passphrase(handle_.get(), passphrase.data(),
                                                                   passphrase.size(), workFactor));
    }
    // One recipient of any type the library knows ("age1...").
    EngineStatus add(const std::string& recipient) {
        return detail::Status(tavrin_age_recipients_add(handle_.get(), recipient.c_str()));
    }
    // A recipients file's text.
    EngineStatus addFile(std::string_view text) {
        return detail::Status(
            tavrin_age_recipients_add_file(handle_.get(), text.data(), text.size()));
    }
    // The recipient of every identity in the set (age -e -i).
    inline EngineStatus addIdentities(const Identities& identities);
    // Where its plugins ask the user; null for nowhere.
    EngineStatus setPluginUi(PluginUi* ui) {
        if (ui == nullptr) {
            return detail::Status(tavrin_age_recipients_set_plugin_ui(handle_.get(), nullptr));
        }
        const tavrin_age_plugin_ui table = ui->table();
        return detail::Status(tavrin_age_recipients_set_plugin_ui(handle_.get(), &table));
    }
    std::size_t count() const { return tavrin_age_recipients_count(handle_.get()); }
    // Recipient `index`'s text ("" for a passphrase or an index out of range).
    std::string text(std::size_t index) const {
        std::size_t length = 0;
        if (tavrin_age_recipients_text(handle_.get(), index, nullptr, 0, &length) !=
            TAVRIN_E_BUFFER_TOO_SMALL) {
            return {};
        }
        std::string out(length, '\0');
        if (tavrin_age_recipients_text(handle_.get(), index, out.data(), length + 1, &length) !=
            TAVRIN_OK) {
            return {};
        }
        return out;
    }
    const tavrin_age_recipients* get() const { return handle_.get(); }

  private:
    detail::Handle<tavrin_age_recipients, tavrin_age_recipients_free> handle_;
};

// What may open a file.
class Identities {
  public:
    Identities() {
        tavrin_age_identities* made = nullptr;
        if (tavrin_age_identities_new(&made) == TAVRIN_OK) handle_.reset(made);
    }
    EngineStatus addPassphrase(std::string_view passphrase) {
        return detail::Status(tavrin_age_identities_add_passphrase(handle_.get(), passphrase.data(),
                                                                   passphrase.size()));
    }
    // An identity file's text ("AGE-SECRET-KEY-1..." lines and comments, or
    // an SSH private key file), as Recipients::addFile takes a recipients file.
    EngineStatus addFile(std::string_view identityFile) {
        return detail::Status(tavrin_age_identities_add_file(handle_.get(), identityFile.data(),
                                                             identityFile.size()));
    }
    // One identity, or a whole file (the same call: a key is a file of one line).
    EngineStatus add(std::string_view identity) { return addFile(identity); }
    EngineStatus setMaxWorkFactor(int maxWorkFactor) {
        return detail::Status(
            tavrin_age_identities_set_max_work_factor(handle_.get(), maxWorkFactor));
    }
    // What protected keys added from now on ask for their passphrase; the
    // context outlives the identities.
    EngineStatus setPassphraseReader(tavrin_passphrase_fn reader, void* context) {
        return detail::Status(
            tavrin_age_identities_set_passphrase_reader(handle_.get(), reader, context));
    }
    // A new identity of the named key type ("X25519").
    EngineStatus generate(const std::string& type = "X25519") {
        return detail::Status(tavrin_age_identities_generate(handle_.get(), type.c_str()));
    }
    // The plugin age-plugin-NAME without an identity of its own (age -j NAME).
    EngineStatus addPlugin(const std::string& name) {
        return detail::Status(tavrin_age_identities_add_plugin(handle_.get(), name.c_str()));
    }
    // Where its plugins ask the user; null for nowhere.
    EngineStatus setPluginUi(PluginUi* ui) {
        if (ui == nullptr) {
            return detail::Status(tavrin_age_identities_set_plugin_ui(handle_.get(), nullptr));
        }
        const tavrin_age_plugin_ui table = ui->table();
        return detail::Status(tavrin_age_identities_set_plugin_ui(handle_.get(), &table));
    }
    // The identities with a text (passphrases not counted).
    std::size_t count() const { return tavrin_age_identities_count(handle_.get()); }
    const tavrin_age_identities* get() const { return handle_.get(); }

  private:
    detail::Handle<tavrin_age_identities, tavrin_age_identities_free> handle_;
};

inline EngineStatus Recipients::addIdentities(const Identities& identities) {
    return detail::Status(tavrin_age_recipients_add_identities(handle_.get(), identities.get()));
}

// Where encrypted or decrypted bytes go, and where they come from; return
// Ok, or a status to stop the stream.
using Sink = std::function<EngineStatus(std::span<const unsigned char> data)>;
using Source = std::function<EngineStatus(std::span<unsigned char> buffer, std::size_t& length)>;

namespace detail {
inline int WriteToSink(void* context, const unsigned char* data, std::size_t length) {
    return ToInt((*static_cast<Sink*>(context))({data, length}));
}
inline int ReadFromSource(void* context, unsigned char* buffer, std::size_t capacity,
                          std::size_t* length) {
    return ToInt((*static_cast<Source*>(context))({buffer, capacity}, *length));
}
// A descriptor travels as the context's value, not as a pointer into the
// handle's object, so that a handle moved elsewhere still reads its own.
inline void* FdContext(int fd) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd));
}
inline int ReadFd(void* context, unsigned char* buffer, std::size_t capacity, std::size_t* length) {
    int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(context));
    return tavrin_fd_read(&fd, buffer, capacity, length);
}
inline int ReadFdAt(void* context, std::uint64_t offset, unsigned char* buffer,
                    std::size_t capacity, std::size_t* length) {
    int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(context));
    return tavrin_fd_read_at(&fd, offset, buffer, capacity, length);
}
}  // namespace detail

// Push form: start(), write() as often as needed, finish().
class Encryptor {
  public:
    // The encryptor keeps its own copy of `sink` until it is destroyed, so a
    // temporary (a lambda written in the call) is fine.
    EngineStatus start(const Recipients& to, Format format, Sink sink) {
        handle_.reset();
        sink_ = std::make_unique<Sink>(std::move(sink));
        tavrin_age_encryptor* made = nullptr;
        const int s = tavrin_age_encryptor_new(&made, to.get(), static_cast<int>(format),
                                               detail::WriteToSink, sink_.get());
        handle_.reset(made);
        return detail::Status(s);
    }
    EngineStatus write(std::span<const unsigned char> data) {
        return detail::Status(tavrin_age_encryptor_write(handle_.get(), data.data(), data.size()));
    }
    EngineStatus finish() { return detail::Status(tavrin_age_encryptor_finish(handle_.get())); }

  private:
    // Declared first, so that the handle is freed before the sink it calls.
    std::unique_ptr<Sink> sink_;
    detail::Handle<tavrin_age_encryptor, tavrin_age_encryptor_free> handle_;
};

// Pull form: open(), then read() until it gives 0 bytes.
class Decryptor {
  public:
    // The decryptor keeps its own copy of `source`, as the encryptor its sink.
    EngineStatus open(const Identities& identities, Source source) {
        handle_.reset();
        source_ = std::make_unique<Source>(std::move(source));
        tavrin_age_decryptor* made = nullptr;
        const int s = tavrin_age_decryptor_new(&made, identities.get(), detail::ReadFromSource,
                                               source_.get());
        handle_.reset(made);
        return detail::Status(s);
    }
    // Reads from a file descriptor (which must stay open while reading).
    EngineStatus open(const Identities& identities, int fd) {
        handle_.reset();
        source_.reset();
        tavrin_age_decryptor* made = nullptr;
        const int s = tavrin_age_decryptor_new(&made, identities.get(), detail::ReadFd,
                                               detail::FdContext(fd));
        handle_.reset(made);
        return detail::Status(s);
    }
    EngineStatus read(std::span<unsigned char> buffer, std::size_t& length) {
        length = 0;
        return detail::Status(
            tavrin_age_decryptor_read(handle_.get(), buffer.data(), buffer.size(), &length));
    }
    bool armored() const { return tavrin_age_decryptor_armored(handle_.get()) == 1; }

  private:
    std::unique_ptr<Source> source_;
    detail::Handle<tavrin_age_decryptor, tavrin_age_decryptor_free> handle_;
};

// Whole streams between file descriptors.
inline EngineStatus EncryptStream(const Recipients& to, Format format, int in, int out) {
    return detail::Status(tavrin_age_encrypt(to.get(), static_cast<int>(format), tavrin_fd_read,
                                             &in, tavrin_fd_write, &out));
}
inline EngineStatus DecryptStream(const Identities& identities, int in, int out) {
    return detail::Status(
        tavrin_age_decrypt(identities.get(), tavrin_fd_read, &in, tavrin_fd_write, &out));
}

// A file's recipients replaced, its payload copied as it is (see
// tavrin_age_rekey): from descriptor `in` to descriptor `out`.
inline EngineStatus RekeyStream(const Identities& identities, const Recipients& to, Format format,
                                int in, int out) {
    return detail::Status(tavrin_age_rekey(identities.get(), to.get(), static_cast<int>(format),
                                           tavrin_fd_read, &in, tavrin_fd_write, &out));
}

// The exact size of the file that encrypting `plaintextSize` bytes gives.
inline EngineStatus EncryptedSize(const Recipients& to, Format format, std::uint64_t plaintextSize,
                                  std::uint64_t& size) {
    return detail::Status(
        tavrin_age_encrypted_size(to.get(), static_cast<int>(format), plaintextSize, &size));
}

namespace detail {
// Encryption into a vector that grows as the file is written, for
// recipients whose stanzas only their plugin knows (no size ahead).
inline EngineStatus EncryptIntoGrowing(const Recipients& to, Format format,
                                       std::span<const unsigned char> plain,
                                       std::vector<unsigned char>& out) {
    std::vector<unsigned char> written;
    std::size_t at = 0;
    Source source = [&](std::span<unsigned char> buffer, std::size_t& length) {
        length = std::min(buffer.size(), plain.size() - at);
        if (length > 0) std::memcpy(buffer.data(), plain.data() + at, length);
        at += length;
        return EngineStatus::Ok;
    };
    Sink sink = [&](std::span<const unsigned char> data) {
        try {
            written.insert(written.end(), data.begin(), data.end());
        } catch (const std::bad_alloc&) {
            return EngineStatus::OutOfMemory;
        }
        return EngineStatus::Ok;
    };
    const int s = tavrin_age_encrypt(to.get(), static_cast<int>(format), ReadFromSource, &source,
                                     WriteToSink, &sink);
    out.swap(written);
    return Status(s);
}
}  // namespace detail

// Memory to memory; `out` is resized to the result.
inline EngineStatus EncryptMemory(const Recipients& to, Format format,
                                  std::span<const unsigned char> plain,
                                  std::vector<unsigned char>& out) {
    std::uint64_t size = 0;
    if (EngineStatus s = EncryptedSize(to, format, plain.size(), size); s != EngineStatus::Ok) {
        if (s != EngineStatus::BadArgument) return s;
        return detail::EncryptIntoGrowing(to, format, plain, out);
    }
    try {
        out.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return EngineStatus::OutOfMemory;
    }
    std::size_t length = 0;
    const int s = tavrin_age_encrypt_memory(to.get(), static_cast<int>(format), plain.data(),
                                            plain.size(), out.data(), out.size(), &length);
    out.resize(length);
    return detail::Status(s);
}
inline EngineStatus DecryptMemory(const Identities& identities, std::span<const unsigned char> file,
                                  std::vector<unsigned char>& out) {
    try {
        out.resize(file.size());
    } catch (const std::bad_alloc&) {
        return EngineStatus::OutOfMemory;
    }
    std::size_t length = 0;
    const int s = tavrin_age_decrypt_memory(identities.get(), file.data(), file.size(), out.data(),
                                            out.size(), &length);
    out.resize(length);
    return detail::Status(s);
}

// Random access to a binary age file on a seekable source (the C API's
// tavrin_age_seekable; an armored file gives NotSeekable).
class Seekable {
  public:
    // `fd` must stay open while reading; `fileSize` is its size.
    EngineStatus open(const Identities& identities, int fd, std::uint64_t fileSize) {
        tavrin_age_seekable* made = nullptr;
        const int s = tavrin_age_seekable_new(&made, identities.get(), detail::ReadFdAt,
                                              detail::FdContext(fd), fileSize);
        handle_.reset(made);
        return detail::Status(s);
    }
    std::uint64_t size() const { return tavrin_age_seekable_size(handle_.get()); }
    EngineStatus read(std::uint64_t offset, std::span<unsigned char> buffer, std::size_t& done) {
        done = 0;
        return detail::Status(
            tavrin_age_seekable_read(handle_.get(), offset, buffer.data(), buffer.size(), &done));
    }

  private:
    detail::Handle<tavrin_age_seekable, tavrin_age_seekable_free> handle_;
};
// The name this class had before; Seekable is the one name used everywhere.
using RandomAccess [[deprecated("use tavrin::age::Seekable")]] = Seekable;

// Files on any path; see tavrin_age_encrypt_file for the guarantees.
struct FileOptions {
    unsigned mode = 0;  // 0: 0600 for a new target
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    const std::atomic<int>* cancel = nullptr;
};

namespace detail {
inline void TellProgress(void* context, std::uint64_t done, std::uint64_t total) {
    (*static_cast<const FileOptions*>(context)).progress(done, total);
}
inline tavrin_file_options ForC(const FileOptions& options) {
    static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
    return {TAVRIN_FILE_OPTIONS_VERSION, options.mode, options.progress ? TellProgress : nullptr,
            const_cast<FileOptions*>(&options), reinterpret_cast<const int*>(options.cancel)};
}
}  // namespace detail

inline EngineStatus EncryptFile(const Recipients& to, Format format, const std::string& source,
                                const std::string& target, const FileOptions& options = {}) {
    const tavrin_file_options c = detail::ForC(options);
    return detail::Status(tavrin_age_encrypt_file(to.get(), static_cast<int>(format),
                                                  source.c_str(), target.c_str(), &c));
}
inline EngineStatus DecryptFile(const Identities& identities, const std::string& source,
                                const std::string& target, const FileOptions& options = {}) {
    const tavrin_file_options c = detail::ForC(options);
    return detail::Status(
        tavrin_age_decrypt_file(identities.get(), source.c_str(), target.c_str(), &c));
}
// From a descriptor (a pipe, say) into a file on any path.
inline EngineStatus EncryptToFile(const Recipients& to, Format format, int in,
                                  const std::string& target, const FileOptions& options = {}) {
    const tavrin_file_options c = detail::ForC(options);
    return detail::Status(tavrin_age_encrypt_to_file(to.get(), static_cast<int>(format),
                                                     tavrin_fd_read, &in, target.c_str(), &c));
}
inline EngineStatus DecryptToFile(const Identities& identities, int in, const std::string& target,
                                  const FileOptions& options = {}) {
    const tavrin_file_options c = detail::ForC(options);
    return detail::Status(
        tavrin_age_decrypt_to_file(identities.get(), tavrin_fd_read, &in, target.c_str(), &c));
}

// What an age file shows without a key (tavrin_age_inspect): binary or
// armored, its stanzas, the sizes of its parts.
class Inspection {
  public:
    enum class Part {
        File = TAVRIN_AGE_SIZE_FILE,
        Header = TAVRIN_AGE_SIZE_HEADER,
        Armor = TAVRIN_AGE_SIZE_ARMOR,
        Payload = TAVRIN_AGE_SIZE_PAYLOAD,
        Plaintext = TAVRIN_AGE_SIZE_PLAINTEXT,
    };
    // Reads the file from a descriptor to its end.
    EngineStatus open(int fd) {
        tavrin_age_inspection* made = nullptr;
        const int s = tavrin_age_inspect(&made, detail::ReadFd, detail::FdContext(fd));
        handle_.reset(made);
        return detail::Status(s);
    }
    bool armored() const { return tavrin_age_inspection_armored(handle_.get()) == 1; }
    std::size_t stanzaCount() const { return tavrin_age_inspection_stanza_count(handle_.get()); }
    // Stanza `index`'s type; empty for an index out of range.
    std::string_view stanzaType(std::size_t index) const {
        const char* type = tavrin_age_inspection_stanza_type(handle_.get(), index);
        return type == nullptr ? std::string_view{} : std::string_view(type);
    }
    std::vector<std::string_view> stanzaArguments(std::size_t index) const {
        std::vector<std::string_view> arguments;
        const std::size_t n = tavrin_age_inspection_stanza_argument_count(handle_.get(), index);
        for (std::size_t i = 0; i < n; ++i) {
            arguments.emplace_back(tavrin_age_inspection_stanza_argument(handle_.get(), index, i));
        }
        return arguments;
    }
    std::size_t stanzaBodySize(std::size_t index) const {
        return tavrin_age_inspection_stanza_body_size(handle_.get(), index);
    }
    std::uint64_t size(Part part) const {
        return tavrin_age_inspection_size(handle_.get(), static_cast<int>(part));
    }

  private:
    detail::Handle<tavrin_age_inspection, tavrin_age_inspection_free> handle_;
};

// The memory budget of the process's key derivations; see
// tavrin_age_set_kdf_memory_budget.
inline EngineStatus SetKdfMemoryBudget(std::uint64_t bytes) {
    return detail::Status(tavrin_age_set_kdf_memory_budget(bytes));
}
inline std::uint64_t KdfMemoryBudget() {
    return tavrin_age_kdf_memory_budget();
}
// Ok when a scrypt derivation at this work factor can run here now.
inline EngineStatus CheckWorkFactor(int workFactor) {
    return detail::Status(tavrin_age_check_work_factor(workFactor));
}

}  // namespace tavrin::age
