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

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <tavrin/engine_status.h>
#include "age/age_header.h"
#include "age/key_type.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {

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

}  // namespace tavrin::age
