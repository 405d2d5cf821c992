// Fuzzes the in-memory token decoders: both carriers unwrapped without keys,
// then opened with the side's key, and any text sealed and opened again.
// Opening a token whose salt is new costs a full key derivation, so beyond a
// few salts met first (those of the corpus) the salt is replaced by the run's.
#include <cstdlib>
#include <cstring>
#include <set>

#include "component/key_store.h"
#include "component/token_codec.h"
#include "fuzz_input.h"

using namespace tavrin;

namespace {

constexpr std::size_t kDerivedSalts = 8;
std::set<std::string> gSalts[2];
std::string gRunSalt[2];

// The slot of a side in the two arrays above (EngineSide also has None).
std::size_t Slot(EngineSide side) {
    return side == EngineSide::Binary ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KeyStore& keys = KeyStore::Process();
    if (keys.Key(EngineSide::Text, fuzz::kTextKey) != EngineStatus::Ok) abort();
    if (keys.Key(EngineSide::Binary, fuzz::kBinaryKey) != EngineStatus::Ok) abort();
    for (EngineSide side : {EngineSide::Text, EngineSide::Binary}) {
        std::u16string token;
        std::string sealed;
        if (EncryptToken(keys, side, "x", token) != EngineStatus::Ok) abort();
        const auto unwrap = side == EngineSide::Text ? UnwrapTextToken : UnwrapBinaryToken;
        if (unwrap(token, sealed) != EngineStatus::Ok) abort();
        gRunSalt[Slot(side)] = sealed.substr(0, kTokenSaltBytes);
        gSalts[Slot(side)].insert(gRunSalt[Slot(side)]);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool binary = (data[0] & fuzz::kTokenBinarySide) != 0;
    const EngineSide side = binary ? EngineSide::Binary : EngineSide::Text;
    std::u16string token;
    if (data[0] & fuzz::kTokenBytewise) {
        token.assign(data + 1, data + size);
    } else {
        token = fuzz::Utf16Le(data + 1, size - 1);
    }
    KeyStore& keys = KeyStore::Process();

    std::string sealed;
    const auto unwrapped =
        binary ? UnwrapBinaryToken(token, sealed) : UnwrapTextToken(token, sealed);
    if (unwrapped == EngineStatus::Ok) {
        // A carrier that unwraps wraps back to the same text.
        if ((binary ? WrapBinaryToken(sealed) : WrapTextToken(sealed)) != token) abort();
        if (sealed.size() >= kTokenSaltBytes) {
            auto& salts = gSalts[Slot(side)];
            const std::string salt = sealed.substr(0, kTokenSaltBytes);
            if (salts.count(salt) == 0) {
                if (salts.size() < kDerivedSalts) {
                    salts.insert(salt);
                } else {
                    sealed.replace(0, kTokenSaltBytes, gRunSalt[Slot(side)]);
                    token = binary ? WrapBinaryToken(sealed) : WrapTextToken(sealed);
                }
            }
        }
    }
    std::string plaintext;
    if (DecryptToken(keys, side, token, plaintext) == EngineStatus::Ok) {
        std::u16string again;
        std::string back;
        if (EncryptToken(keys, side, plaintext, again) != EngineStatus::Ok) abort();
        if (DecryptToken(keys, side, again, back) != EngineStatus::Ok || back != plaintext) abort();
    }
    // Sealing any bytes opens to the same bytes.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::u16string sealedText;
    std::string opened;
    if (EncryptToken(keys, side, text, sealedText) != EngineStatus::Ok) abort();
    if (DecryptToken(keys, side, sealedText, opened) != EngineStatus::Ok || opened != text) abort();
    return 0;
}
