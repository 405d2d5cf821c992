// Every key type that has a text form, and the one way from a key's text to
// the type it names.
//
// A type claims a text by its form alone: a Bech32 prefix ("age1...",
// "AGE-SECRET-KEY-1..."), a leading word (an SSH key), or the first line of a
// whole file (an SSH private key). The first type that claims a text parses
// it and decides whether it is a good key; a text that no type claims is
// refused with a sentence saying what it looks like and what to do.
//
// A new key type is a unit of its own (its Recipient and Identity, its
// KeyType value) and one line in the table of key_types.cpp.
#pragma once

#include <functional>
#include <memory>
#include <span>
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

// Every type, in the order they are asked to claim a text.
std::span<const KeyType* const> KeyTypes();
// The type of this name (ASCII case ignored), or null.
const KeyType* FindKeyType(std::string_view name);

// One recipient or identity, of whichever type claims it. BadRecipient or
// BadIdentity with `why` (never quoting the text of an identity).
EngineStatus ParseRecipient(std::string_view text, std::unique_ptr<Recipient>& out,
                            std::string& why);
EngineStatus ParseIdentity(std::string_view text, std::unique_ptr<Identity>& out, std::string& why);
// The type whose own file form this whole text is, or null.
const KeyType* IdentityFileType(std::string_view text);
// A new identity of the named type; BadArgument for a type the library
// cannot generate.
EngineStatus GenerateIdentity(std::string_view typeName, std::unique_ptr<Identity>& out);

// A type's own parser in the table's form (Key::Parse widened to Base).
template <typename Key, typename Base>
EngineStatus ParseAs(std::string_view text, std::unique_ptr<Base>& out, std::string& why) {
    std::unique_ptr<Key> parsed;
    const EngineStatus s = Key::Parse(text, parsed, why);
    out = std::move(parsed);
    return s;
}

// The human-readable part of a Bech32 text, lower-cased: what stands before
// its last '1' ("age" for "age1..."), or empty where there is no '1'.
std::string Bech32Prefix(std::string_view text);

}  // namespace tavrin::age
