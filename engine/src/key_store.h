// The component's keying, shared by every engine instance for the whole
// process: the key text of each side (the age passphrase of its file
// operations) and the keys derived from it for in-memory tokens.
//
// Derived keys are cached per (side, salt). Each side also has one salt for the
// run whose key is derived once per Init, so every new token reuses that key
// and a round trip or a repeated click pays no key derivation at all. Init
// checks the key text at once but derives the run key on a background thread:
// file operations need only the key text, and the first token operation waits
// for the derivation. All key material lives in guarded memory that stays
// inaccessible while idle and is wiped at Shutdown (which waits for a running
// derivation) and at process exit. Safe to use from several threads.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "engine_status.h"
#include "secure_buffer.h"

namespace tavrin {

enum class KeySide : int { Text = 0, Binary = 1 };

inline constexpr std::size_t kTokenSaltBytes = 16;
inline constexpr std::size_t kTokenKeyBytes = 32;
using TokenSalt = std::array<unsigned char, kTokenSaltBytes>;

class KeyStore {
  public:
    // The one store of the process.
    static KeyStore& Process();

    KeyStore() = default;
    ~KeyStore();
    KeyStore(const KeyStore&) = delete;
    KeyStore& operator=(const KeyStore&) = delete;

    // Keys a side with its key text: exactly 8 (text) or 9 (binary) ASCII
    // digits, else BadKey. Keying again with the same text keeps the cache;
    // another text replaces the side's keys. The run key is derived in the
    // background; a failure of that derivation is reported by the token
    // operations that need the key.
    EngineStatus Key(KeySide side, std::u16string_view digits);

    // Wipes every key and cache; from then on every call returns ShutDown.
    EngineStatus Shutdown();
    bool IsShutDown() const;
    // ShutDown, NotKeyed or Ok for work on the side.
    EngineStatus Usable(KeySide side) const;

    // The side's salt for new tokens and its derived key (copied into `key`).
    EngineStatus SealingKey(KeySide side, TokenSalt& salt, SecureBuffer& key);
    // The derived key for a token's salt: from the cache, or derived now.
    EngineStatus OpeningKey(KeySide side, const TokenSalt& salt, SecureBuffer& key);
    // The side's key text (copied into `passphrase`).
    EngineStatus Passphrase(KeySide side, SecureBuffer& passphrase);

    // Returns once no run key is being derived (at once when none is).
    void AwaitDerivations();

    // For tests: back to the state of a fresh process (unkeyed, not shut down).
    void ResetForTesting();
    // For tests: how many key derivations this store has run, once the
    // background derivations in flight have finished.
    std::uint64_t DerivationsForTesting();

  private:
    static constexpr std::size_t kCacheSlots = 16;

    struct Side {
        bool keyed = false;
        std::uint64_t generation = 0;  // bumped whenever the key text changes
        SecureBuffer keyText;
        TokenSalt runSalt{};
        SecureBuffer runKey;
        // The run key is being derived on `deriver`; runStatus is its outcome.
        bool runPending = false;
        EngineStatus runStatus = EngineStatus::Ok;
        std::jthread deriver;
        // Keys derived for the salts of other runs' tokens, reused round-robin.
        std::array<TokenSalt, kCacheSlots> cachedSalts{};
        std::array<bool, kCacheSlots> cacheUsed{};
        std::size_t nextSlot = 0;
        SecureBuffer cachedKeys;  // kCacheSlots * kTokenKeyBytes
        void wipe();              // leaves `deriver` alone: its result is dropped by generation
    };

    EngineStatus Derive(const SecureBuffer& keyText, const TokenSalt& salt, SecureBuffer& out);
    EngineStatus UsableLocked(KeySide side) const;
    // Runs on a side's deriver: derives the run key and installs it unless the
    // side was re-keyed or wiped meanwhile.
    void DeriveRunKey(KeySide side, std::uint64_t generation, SecureBuffer keyText, TokenSalt salt);
    // Waits (with the lock held by `lock`) until the side's run key is derived.
    EngineStatus WaitForRunKey(std::unique_lock<std::mutex>& lock, KeySide side);
    // Takes every deriver out under the lock and joins them outside it.
    void JoinDerivers();
    Side& side(KeySide s) { return sides_[static_cast<int>(s)]; }

    mutable std::mutex mutex_;
    std::condition_variable runKeyChanged_;
    bool shutDown_ = false;
    std::uint64_t derivations_ = 0;
    std::array<Side, 2> sides_;
};

// Whether `digits` is a valid key text for the side (8 or 9 ASCII digits).
bool IsValidKeyText(KeySide side, std::u16string_view digits);

}  // namespace tavrin
