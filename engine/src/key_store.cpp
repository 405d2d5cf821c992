/*
 * Holds each side's key text and the token keys derived from it, all guarded by one mutex. Key
 * stores the text and starts a thread that derives the run key under a fresh random salt;
 * SealingKey waits for that key, and OpeningKey uses it or derives one for a foreign salt.
 * Argon2id runs outside the mutex, so a result is stored only if the side's generation has not
 * changed meanwhile. Stored buffers stay inaccessible except while they are being compared, copied
 * or filled.
 */
#include "key_store.h"

#include <sodium.h>

#include <cstring>
#include <system_error>
#include <vector>

namespace tavrin {

namespace {

std::size_t KeyLength(KeySide side) {
    return side == KeySide::Text ? 8 : 9;
}

// Callers hold mutex_, so no other thread opens or closes access to the same buffer during the
// copy.
SecureBuffer CopyProtected(SecureBuffer& source) {
    SecureAccess access(source);
    return SecureBuffer::CopyOf(source.bytes());
}

}  // namespace

bool IsValidKeyText(KeySide side, std::u16string_view digits) {
    if (digits.size() != KeyLength(side)) return false;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

KeyStore& KeyStore::Process() {
    // Destroyed at exit, which wipes whatever keys are still held.
    static KeyStore store;
    return store;
}

// Needs mutex_ held. Raising the generation disowns work in flight: a thread started at generation
// 4 finds 5 and drops its key. The deriver thread itself is left alone, so callers must move it
// out and join it.
void KeyStore::Side::wipe() {
    keyed = false;
    ++generation;
    keyText.reset();
    runKey.reset();
    runPending = false;
    runStatus = EngineStatus::Ok;
    cachedKeys.reset();
    sodium_memzero(runSalt.data(), runSalt.size());
    cacheUsed.fill(false);
    nextSlot = 0;
}

// Call without mutex_ held: it is slow, and it takes the mutex itself to count the derivation.
EngineStatus KeyStore::Derive(const SecureBuffer& keyText, const TokenSalt& salt,
                              SecureBuffer& out) {
    SecureBuffer derived(kTokenKeyBytes);
    if (crypto_pwhash(derived.data(), derived.size(), reinterpret_cast<const char*>(keyText.data()),
                      keyText.size(), salt.data(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                      crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return EngineStatus::OutOfMemory;  // the only way Argon2id fails here
    }
    {
        std::lock_guard lock(mutex_);
        ++derivations_;
    }
    out = std::move(derived);
    return EngineStatus::Ok;
}

EngineStatus KeyStore::UsableLocked(KeySide s) const {
    if (shutDown_) return EngineStatus::ShutDown;
    if (!sides_[static_cast<int>(s)].keyed) return EngineStatus::NotKeyed;
    return EngineStatus::Ok;
}

EngineStatus KeyStore::Key(KeySide s, std::u16string_view digits) {
    {
        std::lock_guard lock(mutex_);
        if (shutDown_) return EngineStatus::ShutDown;
    }
    if (!IsValidKeyText(s, digits)) return EngineStatus::BadKey;

    SecureBuffer keyText(digits.size());
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Narrowing loses nothing, since IsValidKeyText let only ASCII digits through.
        keyText.data()[i] = static_cast<unsigned char>(digits[i]);
    }
    SecureBuffer deriverText = SecureBuffer::CopyOf(keyText.bytes());
    // Buffers are allocated before the side is touched, so a failed allocation leaves the old key
    // in place.
    SecureBuffer cachedKeys(kCacheSlots * kTokenKeyBytes);
    TokenSalt salt;
    randombytes_buf(salt.data(), salt.size());

    std::jthread previous;  // a derivation for the replaced key, joined outside the lock
    std::unique_lock lock(mutex_);
    // Checked again because Shutdown may have run while the mutex was free.
    if (shutDown_) return EngineStatus::ShutDown;
    Side& current = side(s);
    // A side whose derivation failed does not take this shortcut, so giving the same key again
    // retries it.
    if (current.keyed && (current.runPending || current.runStatus == EngineStatus::Ok)) {
        SecureAccess access(current.keyText);
        if (current.keyText.size() == keyText.size() &&
            sodium_memcmp(current.keyText.data(), keyText.data(), keyText.size()) == 0) {
            return EngineStatus::Ok;  // same key again: keep the derived keys
        }
    }
    // Assigning over a joinable jthread would join it here, under the mutex that thread needs to
    // finish: a deadlock. Moved into previous, which is declared before lock, it is joined only
    // after the mutex is released.
    previous = std::move(current.deriver);
    current.wipe();
    current.keyed = true;
    current.keyText = std::move(keyText);
    current.runSalt = salt;
    current.runPending = true;
    current.cachedKeys = std::move(cachedKeys);
    current.keyText.protectNoAccess();
    current.cachedKeys.protectNoAccess();
    const std::uint64_t generation = current.generation;
    try {
        // Argon2id takes tens of milliseconds, most of it faulting in fresh
        // memory: Init returns as soon as the key text is checked.
        current.deriver =
            std::jthread([this, s, generation, text = std::move(deriverText), salt]() mutable {
                DeriveRunKey(s, generation, std::move(text), salt);
            });
    } catch (const std::system_error&) {
        current.wipe();  // no thread: the side stays unkeyed
        return EngineStatus::Internal;
    }
    return EngineStatus::Ok;
}

void KeyStore::DeriveRunKey(KeySide s, std::uint64_t generation, SecureBuffer keyText,
                            TokenSalt salt) {
    SecureBuffer runKey;
    EngineStatus status;
    try {
        status = Derive(keyText, salt, runKey);
    } catch (const std::bad_alloc&) {
        status = EngineStatus::OutOfMemory;
    }
    keyText.reset();
    std::lock_guard lock(mutex_);
    Side& current = side(s);
    // After a re-key, reset or Shutdown this result belongs to a discarded key. Returning here
    // leaves runPending alone, as it may now describe the newer derivation.
    if (shutDown_ || !current.keyed || current.generation != generation) return;
    current.runPending = false;
    current.runStatus = status;
    if (status == EngineStatus::Ok) {
        current.runKey = std::move(runKey);
        current.runKey.protectNoAccess();
    }
    runKeyChanged_.notify_all();
}

// The wait releases the mutex, so the side may be re-keyed, wiped or shut down meanwhile; hence
// the second usability check before the derivation's own status is returned.
EngineStatus KeyStore::WaitForRunKey(std::unique_lock<std::mutex>& lock, KeySide s) {
    // Every wipe (re-key, Shutdown, reset) also wakes the waiters.
    runKeyChanged_.wait(lock, [&] { return shutDown_ || !side(s).runPending; });
    if (auto status = UsableLocked(s); status != EngineStatus::Ok) return status;
    return side(s).runStatus;
}

void KeyStore::JoinDerivers() {
    // Threads are collected under the mutex but joined after it is released, because each one
    // locks it before ending.
    std::vector<std::jthread> derivers;
    {
        std::lock_guard lock(mutex_);
        for (Side& s : sides_) {
            if (s.deriver.joinable()) derivers.push_back(std::move(s.deriver));
        }
    }
    derivers.clear();  // joins; each finds its side wiped and drops its key
}

// The threads use this object, so they must end before its members are destroyed.
KeyStore::~KeyStore() {
    JoinDerivers();
}

EngineStatus KeyStore::Shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (shutDown_) return EngineStatus::ShutDown;
        shutDown_ = true;
        for (Side& s : sides_) s.wipe();
        // Wakes callers waiting for a run key; they then return ShutDown.
        runKeyChanged_.notify_all();
    }
    // A derivation in flight cannot be interrupted: wait for it, so no key
    // material outlives Shutdown.
    JoinDerivers();
    return EngineStatus::Ok;
}

bool KeyStore::IsShutDown() const {
    std::lock_guard lock(mutex_);
    return shutDown_;
}

EngineStatus KeyStore::Usable(KeySide s) const {
    std::lock_guard lock(mutex_);
    return UsableLocked(s);
}

EngineStatus KeyStore::SealingKey(KeySide s, TokenSalt& salt, SecureBuffer& key) {
    std::unique_lock lock(mutex_);
    if (auto status = UsableLocked(s); status != EngineStatus::Ok) return status;
    if (auto status = WaitForRunKey(lock, s); status != EngineStatus::Ok) return status;
    Side& current = side(s);
    // Read after the wait, under the same lock as the key, so salt and key belong together even if
    // the side was re-keyed meanwhile.
    salt = current.runSalt;
    key = CopyProtected(current.runKey);
    return EngineStatus::Ok;
}

// Tries the run key first, then the cached keys, and derives only for a salt found in neither. The
// text and generation are copied under the lock, so the derivation can run without it.
EngineStatus KeyStore::OpeningKey(KeySide s, const TokenSalt& salt, SecureBuffer& key) {
    SecureBuffer keyText;
    std::uint64_t generation;
    {
        std::unique_lock lock(mutex_);
        if (auto status = UsableLocked(s); status != EngineStatus::Ok) return status;
        Side& current = side(s);
        if (sodium_memcmp(salt.data(), current.runSalt.data(), salt.size()) == 0) {
            if (auto status = WaitForRunKey(lock, s); status != EngineStatus::Ok) return status;
            key = CopyProtected(current.runKey);
            return EngineStatus::Ok;
        }
        for (std::size_t i = 0; i < kCacheSlots; ++i) {
            if (current.cacheUsed[i] && current.cachedSalts[i] == salt) {
                SecureAccess access(current.cachedKeys);
                key = SecureBuffer::CopyOf(
                    current.cachedKeys.bytes().subspan(i * kTokenKeyBytes, kTokenKeyBytes));
                return EngineStatus::Ok;
            }
        }
        keyText = CopyProtected(current.keyText);
        generation = current.generation;
    }

    SecureBuffer derived;
    if (auto status = Derive(keyText, salt, derived); status != EngineStatus::Ok) return status;

    std::lock_guard lock(mutex_);
    if (shutDown_) return EngineStatus::ShutDown;
    Side& current = side(s);
    // If the side was re-keyed during the derivation, this caller still gets the key for the old
    // text, but it must not enter the new key's cache.
    if (current.keyed && current.generation == generation) {
        const std::size_t slot = current.nextSlot;
        // Slots are reused in turn, so a full cache loses its oldest entry, however recently that
        // was used.
        current.nextSlot = (slot + 1) % kCacheSlots;
        current.cachedSalts[slot] = salt;
        current.cacheUsed[slot] = true;
        SecureAccess access(current.cachedKeys);
        std::memcpy(current.cachedKeys.data() + slot * kTokenKeyBytes, derived.data(),
                    kTokenKeyBytes);
    }
    key = std::move(derived);
    return EngineStatus::Ok;
}

EngineStatus KeyStore::Passphrase(KeySide s, SecureBuffer& passphrase) {
    std::lock_guard lock(mutex_);
    if (auto status = UsableLocked(s); status != EngineStatus::Ok) return status;
    passphrase = CopyProtected(side(s).keyText);
    return EngineStatus::Ok;
}

void KeyStore::ResetForTesting() {
    {
        std::lock_guard lock(mutex_);
        for (Side& s : sides_) s.wipe();
        runKeyChanged_.notify_all();
    }
    JoinDerivers();
    // The flag is cleared only after the old threads have ended.
    std::lock_guard lock(mutex_);
    shutDown_ = false;
}

void KeyStore::AwaitDerivations() {
    std::unique_lock lock(mutex_);
    runKeyChanged_.wait(
        lock, [&] { return shutDown_ || (!sides_[0].runPending && !sides_[1].runPending); });
}

std::uint64_t KeyStore::DerivationsForTesting() {
    // Derive counts before runPending is cleared, so the total read below includes the run keys
    // just awaited.
    AwaitDerivations();
    std::lock_guard lock(mutex_);
    return derivations_;
}

}  // namespace tavrin
