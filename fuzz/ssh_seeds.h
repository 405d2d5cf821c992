// Seeds for the SSH fuzz targets, made at run time without ssh-keygen: key
// files in OpenSSH's format (plain, and with the encrypted form's fields)
// and PEM, and public key lines in the forms authorized_keys files hold.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavrin::fuzz {

using Seeds = std::vector<std::pair<std::string, std::string>>;  // name, bytes

Seeds SshKeyFileSeeds();
Seeds SshPublicKeySeeds();

}  // namespace tavrin::fuzz
