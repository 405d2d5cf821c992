/*
 * Runs one age encryption or decryption from source to target, with the stored key text of the
 * job's side as passphrase. The passphrase is fetched before the drive is looked at, so an unkeyed
 * side is reported first. TransferFile then gets a callback that does the age work.
 */
#include "age_file_operation.h"

#include "age_file.h"
#include "file_transfer.h"
#include "secure_buffer.h"

namespace tavrin {

EngineStatus RunAgeFile(const EngineConfig& config, KeyStore& keys, const AgeFileJob& job,
                        const PathArgument& source, const PathArgument& target,
                        AgeFileOutcome& outcome) {
    SecureBuffer passphrase;
    if (auto status = keys.Passphrase(job.side, passphrase); status != EngineStatus::Ok) {
        return status;
    }
    if (!config.drive) return config.driveStatus;
    age::FileResult result{};
    const FillTarget fill = [&](const OpenedSource& opened, base::AtomicFileWriter& out) {
        const std::span<const unsigned char> pass = passphrase.bytes();
        if (job.encrypt) {
            age::EncryptOptions options{};
            options.armored = job.armored;
            options.workFactor = config.settings.scryptWorkFactor;
            result = age::EncryptFile(opened.fd.get(), out, pass, options);
        } else {
            // Armor is not passed in here; whether the source was armored comes back in the
            // result.
            age::DecryptOptions options{};
            options.maxWorkFactor = config.settings.maxScryptWorkFactor;
            result = age::DecryptFile(opened.fd.get(), out, pass, options);
        }
        return result.status;
    };
    const EngineStatus status =
        TransferFile(*config.drive, source.name, target.name, TargetRule::Distinct, fill);
    // On failure outcome stays untouched, so its counts describe completed transfers only.
    if (status != EngineStatus::Ok) return status;
    outcome.plaintextBytes = result.plaintextBytes;
    outcome.fileBytes = result.fileBytes;
    outcome.armored = result.armored;
    return EngineStatus::Ok;
}

}  // namespace tavrin
