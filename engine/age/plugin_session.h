// The client's side of the plugin protocol's two state machines, over one run
// of a plugin (plugin_process.h):
//
//   recipient-v1  phase 1, ours: add-recipient / add-identity for each key,
//                 wrap-file-key with the file key, done. Phase 2, the
//                 plugin's: recipient-stanza for the file (answered ok),
//                 error (ok), the interactive commands, done.
//   identity-v1   phase 1: add-identity for each key, recipient-stanza for
//                 each of the file's stanzas, done. Phase 2: file-key (ok),
//                 error (ok), the interactive commands, done.
//
// The interactive commands (msg, confirm, request-public, request-secret) go
// to the PluginUserChannel, and are answered fail without one; any other command is
// answered unsupported, as the protocol asks. Every run handles one file.
// A plugin's errors, a stanza or key for a file it was not given, a file key
// of the wrong size or sent twice, too few stanzas: each ends the run with
// PluginFailed and a sentence naming the plugin.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/engine_status.h>
#include "age/age_header.h"
#include "age/plugin_user_channel.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {

struct PluginKeys {
    std::vector<std::string> recipients;          // "age1NAME1..."
    std::vector<const SecureBuffer*> identities;  // "AGE-PLUGIN-NAME-1..."
};

// The stanzas wrapping fileKey for every key: at least one a key.
EngineStatus RunRecipientV1(std::string_view name, const PluginKeys& keys,
                            std::span<const unsigned char> fileKey, PluginUserChannel* ui,
                            std::vector<Stanza>& out, std::string& why);

// The file key the plugin unwraps from the stanzas with the identities: Ok,
// WrongPassphrase when it found none, or PluginFailed.
EngineStatus RunIdentityV1(std::string_view name, const PluginKeys& keys,
                           std::span<const Stanza> stanzas, PluginUserChannel* ui,
                           SecureBuffer& fileKey, std::string& why);

// A plugin's text as it may be shown: control characters other than LF and
// tab replaced by '?'.
std::string ShowableText(std::span<const unsigned char> bytes);

}  // namespace tavrin::age
