// Fuzzes SSH public key lines (authorized_keys, .pub files, code hosts'
// listings). A line that parses names the type its shape shows, writes back
// to a line that parses to the same key, and gives a recipient that wraps a
// file key; a refusal says why.
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "age/age_ssh_ed25519.h"
#include "age/age_ssh_rsa.h"
#include "age/ssh_authorized_key.h"

using namespace tavrin;
using namespace tavrin::age;

namespace {

std::unique_ptr<Recipient> RecipientOf(const ssh::PublicKey& key) {
    std::string why;
    if (key.type == ssh::kEd25519Type) {
        std::unique_ptr<SshEd25519Recipient> r;
        return SshEd25519Recipient::FromKey(key, r, why) == EngineStatus::Ok ? std::move(r)
                                                                             : nullptr;
    }
    std::unique_ptr<SshRsaRecipient> r;
    if (SshRsaRecipient::FromKey(key, r, why) != EngineStatus::Ok) abort();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    ssh::PublicKey key;
    std::string why;
    const ssh::KeyParse result = ssh::ParseAuthorizedKey(line, key, why);
    if (result != ssh::KeyParse::Ok) {
        if (why.empty()) abort();
        return 0;
    }
    if (ssh::AuthorizedKeyType(line) != key.type) abort();
    ssh::PublicKey again;
    if (ssh::ParseAuthorizedKey(ssh::KeyText(key), again, why) != ssh::KeyParse::Ok ||
        again.blob != key.blob) {
        abort();
    }
    // An Ed25519 key may still be a point the curve conversion refuses.
    const auto recipient = RecipientOf(key);
    if (!recipient) return 0;
    const unsigned char fileKey[kFileKeySize] = {1, 2, 3};
    Stanza stanza;
    if (recipient->wrap(fileKey, stanza) != EngineStatus::Ok || stanza.type != key.type ||
        stanza.body.size() != recipient->shape().body.size()) {
        abort();
    }
    return 0;
}
