// <tavrin/age.h>: files on any path. The target is written through the
// atomic writer (an unnamed temporary file in the target's folder, renamed
// over it only once everything succeeded), in batches of chunks between
// which progress is told and the cancel flag read. Each one first removes
// the temporary files that killed writers left in the target's folder.
#include <tavrin/age.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "age/age_core.h"
#include "age/age_file.h"
#include "age_api/age_decryption.h"
#include "age_api/age_handles.h"
#include "age_api/callback_ends.h"
#include "age_api/status.h"
#include "ground/atomic_file.h"
#include "ground/file_io.h"
#include "ground/folder.h"
#include "ground/stale_temporaries.h"

namespace tavrin {
namespace {

namespace io = ground::io;

// The options of the 1.0 headers, which had no version: the mode first, the
// other members where they still are.
struct OptionsOfVersion1_0 {
    unsigned mode;
    tavrin_progress_fn progress;
    void* progress_context;
    const int* cancel;
};
static_assert(sizeof(OptionsOfVersion1_0) == sizeof(tavrin_file_options) &&
              offsetof(OptionsOfVersion1_0, progress) == offsetof(tavrin_file_options, progress) &&
              offsetof(OptionsOfVersion1_0, cancel) == offsetof(tavrin_file_options, cancel));
constexpr unsigned kModeBits = 07777;

// The caller's options, with the defaults of a NULL pointer.
struct Control {
    // BadArgument for a version this library does not know or a mode
    // outside the permission bits.
    EngineStatus read(const tavrin_file_options* options) {
        if (options == nullptr) return EngineStatus::Ok;
        OptionsOfVersion1_0 given{};
        if (options->version <= kModeBits) {
            std::memcpy(&given, options, sizeof given);
        } else if (options->version == TAVRIN_FILE_OPTIONS_VERSION) {
            given = {options->mode, options->progress, options->progress_context, options->cancel};
        } else {
            return Fail(EngineStatus::BadArgument, "file options of version " +
                                                       std::to_string(options->version) +
                                                       ", which this library does not know");
        }
        if (given.mode > kModeBits) {
            return Fail(EngineStatus::BadArgument, "file options: mode " +
                                                       std::to_string(given.mode) +
                                                       " is more than permission bits");
        }
        if (given.mode != 0) mode = static_cast<mode_t>(given.mode);
        progress = given.progress;
        progressContext = given.progress_context;
        cancel = given.cancel;
        return EngineStatus::Ok;
    }
    // Between two batches: tells the progress, then looks at the flag.
    EngineStatus batchDone(std::uint64_t done, std::uint64_t total) const {
        if (progress != nullptr) progress(progressContext, done, total);
        if (cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0) {
            return Fail(EngineStatus::Cancelled,
                        "cancelled by the caller; the target is as it was");
        }
        return EngineStatus::Ok;
    }

    mode_t mode = ground::kPrivateFileMode;
    tavrin_progress_fn progress = nullptr;
    void* progressContext = nullptr;
    const int* cancel = nullptr;
};

using ground::SourceFile;

EngineStatus OpenSourceFile(const char* path, SourceFile& source) {
    const int fd = io::OpenAt(AT_FDCWD, path, O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
        return Fail(SourceStatusForErrno(fd),
                    std::string("opening ") + path + ": " + std::strerror(-fd));
    }
    if (const int rc = ground::TakeSource(fd, source); rc < 0) return SourceStatusForErrno(rc);
    if (S_ISDIR(source.st.st_mode)) {
        return Fail(EngineStatus::SourceUnreadable, std::string(path) + " is a folder");
    }
    return EngineStatus::Ok;
}

// The target's folder and the writer of its new content.
struct TargetFile {
    std::optional<ground::Folder> folder;
    ground::FileReplacement file;
};

EngineStatus OpenTarget(const char* path, const Control& control, const SourceFile* source,
                        TargetFile& target) {
    const std::filesystem::path full(path);
    const std::string name = full.filename();
    if (name.empty() || name == "." || name == "..") {
        return Fail(EngineStatus::BadArgument, std::string(path) + " does not name a file");
    }
    const std::string folder = full.has_parent_path() ? full.parent_path().string() : ".";
    try {
        target.folder.emplace(folder);
    } catch (const std::system_error& error) {
        return Fail(TargetStatusForErrno(error.code().value()),
                    "opening the folder " + folder + ": " + error.code().message());
    }
    // What a writer killed in its commit left in this folder goes now.
    ground::RemoveStaleTemporaries(target.folder->directoryFd());
    if (const int rc = target.file.open(*target.folder, name, source, control.mode,
                                        ground::OtherLinks::Refuse);
        rc == ground::kTargetIsSource) {
        return Fail(EngineStatus::SameFile, std::string(path) + " is the source itself");
    } else if (rc == -ELOOP || rc == -EXDEV) {
        return Fail(EngineStatus::TargetNotWritable,
                    std::string(path) +
                        " is a symbolic link, which is never written through nor replaced: name "
                        "the file it leads to, or remove the link");
    } else if (rc == -EACCES || rc == -EPERM || rc == -EROFS) {
        return Fail(EngineStatus::TargetNotWritable, std::string(path) + " may not be written (" +
                                                         std::strerror(-rc) +
                                                         "): it is left as it was");
    } else if (rc == -EMLINK) {
        return Fail(EngineStatus::TargetNotWritable,
                    std::string(path) +
                        " has other hard links, which a replacement would leave holding the old "
                        "content (and writing it in place could leave them all half-written): "
                        "name a new file, or remove the other links");
    } else if (rc < 0) {
        return Fail(TargetStatusForErrno(rc), std::string("creating a temporary file for ") + path +
                                                  ": " + std::strerror(-rc));
    }
    return EngineStatus::Ok;
}

// A file operation's two ends: the source opened first, so that the target
// can be refused when it is the source itself.
EngineStatus OpenBothEnds(const char* sourcePath, const char* targetPath, const Control& control,
                          SourceFile& source, TargetFile& target) {
    if (EngineStatus s = OpenSourceFile(sourcePath, source); s != EngineStatus::Ok) return s;
    return OpenTarget(targetPath, control, &source, target);
}

EngineStatus Commit(TargetFile& target, const char* path) {
    if (const int rc = target.file.commit(); rc < 0) {
        return Fail(TargetStatusForErrno(rc),
                    std::string("replacing ") + path + ": " + std::strerror(-rc));
    }
    return EngineStatus::Ok;
}

// The caller's progress and cancel flag, told by the payload pipeline after
// each batch, on the calling thread.
class ControlObserver final : public age::BatchObserver {
  public:
    ControlObserver(const Control& control, std::uint64_t total)
        : control_(control), total_(total) {}
    EngineStatus batchDone(std::uint64_t plaintextBytes) override {
        return control_.batchDone(plaintextBytes, total_);
    }

  private:
    const Control& control_;
    std::uint64_t total_;
};

// A source is encrypted on the multi-threaded payload pipeline: the workers
// read a regular file positionally, each its own batch; anything else (a
// pipe, the caller's read function) is read in order by the producer thread.
// `callback` is the caller's function among them, whose sentence is passed on.
EngineStatus EncryptSource(const AgeRecipients& recipients, int flags, age::ByteSource& in,
                           std::uint64_t total, TargetFile& target, const Control& control,
                           const CallbackSource* callback = nullptr) {
    if (EngineStatus s = CheckNewFile(recipients, flags, "encrypting"); s != EngineStatus::Ok) {
        return s;
    }
    age::AtomicWriterSink sink(target.file.writer());
    ControlObserver observer(control, total);
    age::StreamOptions options;
    options.armored = (flags & TAVRIN_AGE_ARMOR) != 0;
    options.observer = &observer;
    const auto list = recipients.list();
    const EngineStatus s = age::EncryptStream(in, sink, list, options).status;
    if (callback != nullptr) callback->passOnSentence();
    return Explain(s, "encrypting", "");
}

EngineStatus EncryptSourceFile(const AgeRecipients& recipients, int flags, const SourceFile& source,
                               TargetFile& target, const Control& control) {
    std::optional<std::uint64_t> size;
    if (S_ISREG(source.st.st_mode)) size = static_cast<std::uint64_t>(source.st.st_size);
    age::FdSource in(source.fd.get(), size);
    return EncryptSource(recipients, flags, in, size.value_or(0), target, control);
}

// A decryption's plaintext reaches only the unnamed temporary file until the
// last chunk verified and the file is committed. `callback` as in
// EncryptSource().
EngineStatus DecryptInto(const AgeIdentities& identities, age::ByteSource& source,
                         TargetFile& target, const Control& control,
                         const CallbackSource* callback = nullptr) {
    age::AtomicWriterSink sink(target.file.writer());
    const BatchProgress progress = [&control](std::uint64_t done, std::uint64_t total) {
        return control.batchDone(done, total);
    };
    std::string why;
    const EngineStatus status = DecryptWholeFile(identities, source, sink, progress, why);
    if (callback != nullptr) callback->passOnSentence();
    return Explain(status, "decrypting", why);
}

// A file-to-file operation: both ends opened, `work` writes the target, and
// the target replaced only once that succeeded.
template <typename Work>
EngineStatus FileToFile(const char* sourcePath, const char* targetPath,
                        const tavrin_file_options* options, Work work) {
    Control control;
    if (EngineStatus s = control.read(options); s != EngineStatus::Ok) return s;
    SourceFile source;
    TargetFile target;
    if (EngineStatus s = OpenBothEnds(sourcePath, targetPath, control, source, target);
        s != EngineStatus::Ok) {
        return s;
    }
    if (EngineStatus s = work(source, target, control); s != EngineStatus::Ok) return s;
    return Commit(target, targetPath);
}

// The caller's read function into a file, the same way.
template <typename Work>
EngineStatus CallerStreamToFile(tavrin_read_fn read, void* context, const char* targetPath,
                                const tavrin_file_options* options, Work work) {
    Control control;
    if (EngineStatus s = control.read(options); s != EngineStatus::Ok) return s;
    TargetFile target;
    if (EngineStatus s = OpenTarget(targetPath, control, nullptr, target); s != EngineStatus::Ok) {
        return s;
    }
    CallbackSource in(read, context);
    if (EngineStatus s = work(in, target, control); s != EngineStatus::Ok) return s;
    return Commit(target, targetPath);
}

}  // namespace
}  // namespace tavrin

using tavrin::CEntry;
using tavrin::EngineStatus;

extern "C" int tavrin_age_encrypt_file(const tavrin_age_recipients* recipients, int flags,
                                       const char* source_path, const char* target_path,
                                       const tavrin_file_options* options) {
    return CEntry("encrypting a file", [&] {
        if (recipients == nullptr || source_path == nullptr || target_path == nullptr) {
            return EngineStatus::BadArgument;
        }
        return tavrin::FileToFile(source_path, target_path, options,
                                  [&](auto& source, auto& target, const auto& control) {
                                      return tavrin::EncryptSourceFile(recipients->keys, flags,
                                                                       source, target, control);
                                  });
    });
}

extern "C" int tavrin_age_decrypt_file(const tavrin_age_identities* identities,
                                       const char* source_path, const char* target_path,
                                       const tavrin_file_options* options) {
    return CEntry("decrypting a file", [&] {
        if (identities == nullptr || source_path == nullptr || target_path == nullptr) {
            return EngineStatus::BadArgument;
        }
        return tavrin::FileToFile(source_path, target_path, options,
                                  [&](auto& source, auto& target, const auto& control) {
                                      std::optional<std::uint64_t> size;
                                      if (S_ISREG(source.st.st_mode))
                                          size = static_cast<std::uint64_t>(source.st.st_size);
                                      tavrin::age::FdSource in(source.fd.get(), size);
                                      return tavrin::DecryptInto(identities->keys, in, target,
                                                                 control);
                                  });
    });
}

extern "C" int tavrin_age_encrypt_to_file(const tavrin_age_recipients* recipients, int flags,
                                          tavrin_read_fn read, void* context,
                                          const char* target_path,
                                          const tavrin_file_options* options) {
    return CEntry("encrypting into a file", [&] {
        if (recipients == nullptr || read == nullptr || target_path == nullptr) {
            return EngineStatus::BadArgument;
        }
        return tavrin::CallerStreamToFile(
            read, context, target_path, options, [&](auto& in, auto& target, const auto& control) {
                return tavrin::EncryptSource(recipients->keys, flags, in, 0, target, control, &in);
            });
    });
}

extern "C" int tavrin_age_decrypt_to_file(const tavrin_age_identities* identities,
                                          tavrin_read_fn read, void* context,
                                          const char* target_path,
                                          const tavrin_file_options* options) {
    return CEntry("decrypting into a file", [&] {
        if (identities == nullptr || read == nullptr || target_path == nullptr) {
            return EngineStatus::BadArgument;
        }
        return tavrin::CallerStreamToFile(
            read, context, target_path, options, [&](auto& in, auto& target, const auto& control) {
                return tavrin::DecryptInto(identities->keys, in, target, control, &in);
            });
    });
}
