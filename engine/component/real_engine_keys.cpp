// Keying, the in-memory tokens and Shutdown of the real engine.
#include <sodium.h>

#include "age_api/status.h"
#include "component/real_engine.h"
#include "component/token_codec.h"
#include "ground/utf_text.h"

namespace tavrin {

// Shares ownership of the configuration but holds the key store by plain reference, so the store
// must outlive the engine.
RealEncryptionEngine::RealEncryptionEngine(std::shared_ptr<const EngineConfig> config,
                                           KeyStore& keys)
    : config_(std::move(config)), keys_(keys) {}

namespace {

// The key digits have done their job once handed over: wipe them in place so
// the secret does not linger in the caller's text.
void WipeArgument(EngineArg& arg) {
    // sodium_memzero is not optimized away as a plain memset before a clear could be. It has to
    // run before clear, which sets the size to zero, and it takes bytes, hence the multiplication.
    if (!arg.empty()) sodium_memzero(arg.data(), arg.size() * sizeof(char16_t));
    arg.clear();
}

}  // namespace

// Keys one side of the store from the argument's text. The status is held back so that the text is
// wiped whether the key was accepted or refused.
std::int32_t RealEncryptionEngine::RunInit(EngineSide side, EngineArg& arg) {
    return GuardedCall([&] {
        const EngineStatus status = keys_.Key(side, arg);
        WipeArgument(arg);
        return status;
    });
}

// Replaces the text with its token. The token is built in a local string and moved in last, so a
// returned failure leaves the argument as it was.
std::int32_t RealEncryptionEngine::RunEncryptToken(EngineSide side, EngineArg& arg) {
    return GuardedCall([&] {
        // Tested before the conversion, so a side that is not usable is reported ahead of bad
        // text.
        if (auto status = keys_.Usable(side); status != EngineStatus::Ok) return status;
        const auto plaintext = Utf16ToUtf8Strict(arg);
        if (!plaintext) return EngineStatus::BadArgument;
        std::u16string token;
        if (auto status = EncryptToken(keys_, side, *plaintext, token);
            status != EngineStatus::Ok) {
            return status;
        }
        arg = std::move(token);
        return EngineStatus::Ok;
    });
}

// The reverse of RunEncryptToken: opens the token to UTF-8, converts that to UTF-16, and replaces
// the argument only when both steps worked.
std::int32_t RealEncryptionEngine::RunDecryptToken(EngineSide side, EngineArg& arg) {
    return GuardedCall([&] {
        std::string plaintext;
        if (auto status = DecryptToken(keys_, side, arg, plaintext); status != EngineStatus::Ok) {
            return status;
        }
        // Only a holder of the key can seal bytes that are not UTF-8.
        auto text = Utf8ToUtf16Strict(plaintext);
        if (!text) return EngineStatus::BadToken;
        arg = std::move(*text);
        return EngineStatus::Ok;
    });
}

std::int32_t RealEncryptionEngine::RunShutdown() {
    return GuardedCall([&] { return keys_.Shutdown(); });
}

}  // namespace tavrin
