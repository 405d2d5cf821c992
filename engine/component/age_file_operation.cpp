/*
 * Encrypts or decrypts one file into another with a passphrase from the key store. The passphrase
 * and the drive are settled first, then TransferFile is given both names and a callback that runs
 * the age work on the opened source and the target's writer.
 */
#include "component/age_file_operation.h"

#include "age/age_file.h"
#include "component/file_transfer.h"
#include "ground/secure_buffer.h"

namespace tavrin {

EngineStatus RunAgeFile(const EngineConfig& config, KeyStore& keys, const AgeFileJob& job,
                        const PathArgument& source, const PathArgument& target,
                        AgeFileOutcome& outcome) {
    SecureBuffer passphrase;
    if (auto status = keys.Passphrase(job.side, passphrase); status != EngineStatus::Ok) {
        return status;
    }
    if (!config.drive) return config.driveStatus;
    age::StreamOptions options;
    options.armored = job.armored;
    options.workFactor = config.settings.scryptWorkFactor;
    options.maxWorkFactor = config.settings.maxScryptWorkFactor;
    // The only place `outcome` is set: when an earlier step fails, it keeps what the caller put
    // there, so the returned status decides.
    const FillTarget fill = [&](const OpenedSource& opened, ground::AtomicFileWriter& out) {
        const int fd = opened.fd.get();
        outcome = job.encrypt ? age::EncryptFile(fd, out, passphrase.bytes(), options)
                              : age::DecryptFile(fd, out, passphrase.bytes(), options);
        return outcome.status;
    };
    return TransferFile(*config.drive, source.name, target.name, TargetRule::Distinct, fill);
}

}  // namespace tavrin
