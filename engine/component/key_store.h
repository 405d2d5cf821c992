// The component's keying, shared by every engine instance for the whole
// process: the key text of each side (the age passphrase of its file
// operations) and the keys derived from it for in-memory tokens.
//
// Derived keys are cached per (side, salt). Each side also has one salt for the
// run whose key is derived when a token operation first needs it, once per
// Init, so every later token reuses that key and a round trip or a repeated
// click pays no key derivation at all. Init only checks and stores the key
// text: a process that only works on files never runs Argon2id, and no token
// key's memory ever sits beside a file operation's scrypt. Threads that need
// the run key while it is being derived wait for that one derivation. Every
// derivation holds its memory in the process's KDF budget. All key material
// lives in guarded memory that stays inaccessible while idle and is wiped at
// Shutdown (which waits for derivations in flight) and at process exit. Safe to
// use from several threads.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include <tavrin/encryption_engine.h>
#include <tavrin/engine_status.h>
#include "ground/secure_buffer.h"

namespace tavrin {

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
    // another text replaces the side's keys. Derives nothing.
    EngineStatus Key(EngineSide side, std::u16string_view digits);

    // Wipes every key and cache; from then on every call returns ShutDown.
    EngineStatus Shutdown();
    bool IsShutDown() const;
    // ShutDown, NotKeyed or Ok for work on the side.
    EngineStatus Usable(EngineSide side) const;

    // The side's salt for new tokens and its derived key (copied into `key`),
    // derived now when no token operation of this keying has needed it yet.
    EngineStatus SealingKey(EngineSide side, TokenSalt& salt, SecureBuffer& key);
    // The derived key for a token's salt: from the cache, or derived now.
    EngineStatus OpeningKey(EngineSide side, const TokenSalt& salt, SecureBuffer& key);
    // The side's key text (copied into `passphrase`).
    EngineStatus Passphrase(EngineSide side, SecureBuffer& passphrase);

    // Returns once no key is being derived (at once when none is).
    void AwaitDerivations();

    // Test hooks, defined in the test-only library alone.
    // Back to the state of a fresh process (unkeyed, not shut down).
    void ResetForTesting();
    // How many key derivations this store has completed, once
    // those in flight have finished.
    std::uint64_t DerivationsForTesting();

  private:
    static constexpr std::size_t kCacheSlots = 16;

    struct Side {
        bool keyed = false;
        std::uint64_t generation = 0;  // bumped whenever the key text changes
        SecureBuffer keyText;
        TokenSalt runSalt{};
        SecureBuffer runKey;      // empty until a token operation needs it
        bool runPending = false;  // a thread is deriving runKey now
        // Keys derived for the salts of other runs' tokens, reused round-robin.
        std::array<TokenSalt, kCacheSlots> cachedSalts{};
        std::array<bool, kCacheSlots> cacheUsed{};
        std::size_t nextSlot = 0;
        SecureBuffer cachedKeys;  // kCacheSlots * kTokenKeyBytes
        // A derivation in flight finds the generation changed and drops its key.
        void wipe();
    };

    // Argon2id of the key text with the salt, within the KDF budget.
    EngineStatus Derive(const SecureBuffer& keyText, const TokenSalt& salt, SecureBuffer& out);
    EngineStatus UsableLocked(EngineSide side) const;
    // With the lock held by `lock`: makes sure the side's run key exists,
    // deriving it on this thread (the lock released meanwhile) or waiting for
    // the thread that already is.
    EngineStatus EnsureRunKey(std::unique_lock<std::mutex>& lock, EngineSide side);
    // Derives with the lock released, counted in inFlight_ so Shutdown waits.
    EngineStatus DeriveUnlocked(std::unique_lock<std::mutex>& lock, const SecureBuffer& keyText,
                                const TokenSalt& salt, SecureBuffer& out);
    // With the lock held: waits until no derivation is in flight.
    void AwaitDerivationsLocked(std::unique_lock<std::mutex>& lock);
    // Text or Binary (a key is always for one of the two).
    static std::size_t SideIndex(EngineSide s) { return s == EngineSide::Text ? 0 : 1; }
    Side& side(EngineSide s) { return sides_[SideIndex(s)]; }

    mutable std::mutex mutex_;
    std::condition_variable changed_;  // a run key or the count in flight changed
    bool shutDown_ = false;
    int inFlight_ = 0;
    std::uint64_t derivations_ = 0;
    std::array<Side, 2> sides_;
};

// Whether `digits` is a valid key text for the side (8 or 9 ASCII digits).
bool IsValidKeyText(EngineSide side, std::u16string_view digits);

}  // namespace tavrin
