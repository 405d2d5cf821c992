#include "key_store.h"

#include <sodium.h>
#include <cstring>

namespace tavrin {

namespace {

std::size_t KeyLength(KeySide side) {
    return side == KeySide::Text ? 8 : 9;
}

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

void KeyStore::Side::wipe() {
    keyed = false;
    ++generation;
    keyText.reset();
    runKey.reset();
    cachedKeys.reset();
    sodium_memzero(runSalt.data(), runSalt.size());
    cacheUsed.fill(false);
    nextSlot = 0;
}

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
        keyText.data()[i] = static_cast<unsigned char>(digits[i]);
    }
    {
        std::lock_guard lock(mutex_);
        if (shutDown_) return EngineStatus::ShutDown;
        Side& current = side(s);
        if (current.keyed) {
            SecureAccess access(current.keyText);
            if (current.keyText.size() == keyText.size() &&
                sodium_memcmp(current.keyText.data(), keyText.data(), keyText.size()) == 0) {
                return EngineStatus::Ok;  // same key again: keep the derived keys
            }
        }
    }

    // Derive outside the lock: Argon2id takes tens of milliseconds.
    TokenSalt salt;
    randombytes_buf(salt.data(), salt.size());
    SecureBuffer runKey;
    if (auto status = Derive(keyText, salt, runKey); status != EngineStatus::Ok) return status;
    SecureBuffer cachedKeys(kCacheSlots * kTokenKeyBytes);

    std::lock_guard lock(mutex_);
    if (shutDown_) return EngineStatus::ShutDown;
    Side& current = side(s);
    current.wipe();
    current.keyed = true;
    current.keyText = std::move(keyText);
    current.runSalt = salt;
    current.runKey = std::move(runKey);
    current.cachedKeys = std::move(cachedKeys);
    current.keyText.protectNoAccess();
    current.runKey.protectNoAccess();
    current.cachedKeys.protectNoAccess();
    return EngineStatus::Ok;
}

EngineStatus KeyStore::Shutdown() {
    std::lock_guard lock(mutex_);
    if (shutDown_) return EngineStatus::ShutDown;
    shutDown_ = true;
    for (Side& s : sides_) s.wipe();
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
    std::lock_guard lock(mutex_);
    if (auto status = UsableLocked(s); status != EngineStatus::Ok) return status;
    Side& current = side(s);
    salt = current.runSalt;
    key = CopyProtected(current.runKey);
    return EngineStatus::Ok;
}

EngineStatus KeyStore::OpeningKey(KeySide s, const TokenSalt& salt, SecureBuffer& key) {
    SecureBuffer keyText;
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        if (auto status = UsableLocked(s); status != EngineStatus::Ok) return status;
        Side& current = side(s);
        if (sodium_memcmp(salt.data(), current.runSalt.data(), salt.size()) == 0) {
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
    if (current.keyed && current.generation == generation) {
        const std::size_t slot = current.nextSlot;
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
    std::lock_guard lock(mutex_);
    shutDown_ = false;
    for (Side& s : sides_) s.wipe();
}

std::uint64_t KeyStore::DerivationsForTesting() const {
    std::lock_guard lock(mutex_);
    return derivations_;
}

}  // namespace tavrin
