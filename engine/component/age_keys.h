// The recipients and identities behind the C handles: what wraps a new file's
// key, and what opens a file's stanzas. Passphrases (scrypt) for now; each
// kind of key adds its entries here.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <tavrin/engine_status.h>
#include "age/age_header.h"
#include "age/age_scrypt.h"
#include "ground/secure_buffer.h"

namespace tavrin {

struct PassphraseRecipient {
    SecureBuffer passphrase;
    int workFactor = kDefaultScryptWorkFactor;
};

class AgeRecipients {
  public:
    EngineStatus addPassphrase(std::span<const unsigned char> passphrase, int workFactor);
    std::size_t count() const { return passphrases_.size(); }
    // The stanzas wrapping fileKey for every recipient.
    EngineStatus wrap(std::span<const unsigned char> fileKey, std::vector<age::Stanza>& out) const;
    // Stanzas of the real ones' shapes, to size the header before wrapping.
    std::vector<age::Stanza> shapes() const;

  private:
    std::vector<PassphraseRecipient> passphrases_;
};

class AgeIdentities {
  public:
    EngineStatus addPassphrase(std::span<const unsigned char> passphrase);
    EngineStatus setMaxWorkFactor(int maxWorkFactor);
    // Finds a stanza one of the identities opens; `why` explains a failure.
    EngineStatus unwrap(const age::Header& header, SecureBuffer& fileKey, std::string& why) const;

  private:
    EngineStatus unwrapScrypt(const age::Stanza& stanza, SecureBuffer& fileKey,
                              std::string& why) const;

    std::vector<SecureBuffer> passphrases_;
    int maxWorkFactor_ = kMaxScryptWorkFactor;
};

}  // namespace tavrin
