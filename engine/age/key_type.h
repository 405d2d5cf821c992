// One key type's entry in the table of key_types.h: the forms of text it
// claims, its parsers and its generator. Each type's own header declares its
// entry; only the table (key_types.cpp) gathers them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <tavrin/engine_status.h>
#include "age/age_header.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {

// Asks the user for the passphrase of a protected key, telling them what it
// is for (`prompt`: "ssh-ed25519 SHA256:..."); false when none can be had
// (no terminal, the user gave up). May be empty: nothing can be asked.
using PassphraseReader = std::function<bool(std::string_view prompt, SecureBuffer& passphrase)>;

struct KeyType {
    // The type's name as the C API and the tools spell it ("X25519").
    std::string_view name;
    // Whether a one-line recipient or identity has this type's form. Null
    // where the type has no such text.
    bool (*isRecipient)(std::string_view text) = nullptr;
    bool (*isIdentity)(std::string_view text) = nullptr;
    // Parse a text the type has claimed: Ok, or BadArgument with `why`, a short
    // reason that never quotes the text.
    EngineStatus (*parseRecipient)(std::string_view text, std::unique_ptr<Recipient>& out,
                                   std::string& why) = nullptr;
    EngineStatus (*parseIdentity)(std::string_view text, std::unique_ptr<Identity>& out,
                                  std::string& why) = nullptr;
    // A whole identity file in a form of the type's own (several lines that
    // make one key). Null where identity files are one key a line. A key
    // protected by a passphrase asks `ask` for it when it is first needed.
    bool (*isIdentityFile)(std::string_view text) = nullptr;
    EngineStatus (*parseIdentityFile)(std::string_view text, const PassphraseReader& ask,
                                      IdentityList& out, std::string& why) = nullptr;
    // A new identity from the system's random generator; null where the
    // library cannot make keys of this type.
    EngineStatus (*generate)(std::unique_ptr<Identity>& out) = nullptr;
};

// A type's own parser in the table's form (Key::Parse widened to Base).
template <typename Key, typename Base>
EngineStatus ParseAs(std::string_view text, std::unique_ptr<Base>& out, std::string& why) {
    std::unique_ptr<Key> parsed;
    const EngineStatus s = Key::Parse(text, parsed, why);
    out = std::move(parsed);
    return s;
}

}  // namespace tavrin::age
