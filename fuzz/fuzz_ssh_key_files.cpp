// Fuzzes the SSH private key file readers: OpenSSH's own format (the public
// part, then the private part opened with a fixed passphrase where the key
// derivation is cheap enough) and the PEM forms through OpenSSL. A key that
// opens must give the recipient its file names; a refusal must say why.
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "age/openssh_key_file.h"
#include "age/pem_private_key.h"

using namespace tavrin;
using namespace tavrin::age;

namespace {

// Rounds the target still derives keys for; more would make each input slow.
constexpr unsigned kFuzzRounds = 2;
constexpr unsigned char kPassphrase[] = {'p', 'a', 's', 's'};

std::string RecipientText(const Identity& identity) {
    const auto recipient = identity.recipient();
    return recipient ? recipient->text() : "";
}

void CheckOpenSsh(std::string_view text) {
    ssh::OpenSshKeyFile file;
    std::string why;
    if (ssh::ParseOpenSshKeyFile(text, file, why) != EngineStatus::Ok) {
        if (why.empty()) abort();
        return;
    }
    if (file.encrypted() && file.rounds > kFuzzRounds) return;
    std::unique_ptr<Identity> identity;
    if (ssh::OpenOpenSshKey(file, kPassphrase, identity, why) != ssh::OpenResult::Ok) {
        if (why.empty() || identity) abort();
        return;
    }
    if (!identity || RecipientText(*identity) != ssh::KeyText(file.publicKey)) abort();
}

void CheckPem(std::string_view text) {
    std::unique_ptr<Identity> identity;
    std::string why;
    if (ssh::ParsePemPrivateKey(text, identity, why) != EngineStatus::Ok) {
        if (why.empty() || identity) abort();
        return;
    }
    if (!identity || RecipientText(*identity).empty()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckOpenSsh(text);
    CheckPem(text);
    return 0;
}
