/*
 * Holds one key text per side and hands out copies of it and of the Argon2id keys derived from it.
 * Key stores the text with a fresh random salt; SealingKey derives that salt's key on first need,
 * and OpeningKey uses the same key or a 16-slot cache for other salts. One mutex guards all state,
 * but it is released during a derivation or a wait, so code that resumes afterwards looks at the
 * side again. The generation number tells it whether the side was wiped meanwhile.
 */
#include "component/key_store.h"

#include <sodium.h>

#include <cstring>
#include <new>

#include "age/kdf_budget.h"

namespace tavrin {

namespace {

// Derive reserves this amount for each key, so a smaller budget could never admit one.
static_assert(crypto_pwhash_MEMLIMIT_INTERACTIVE <= kMinKdfMemoryBudget,
              "a token key must fit in the smallest KDF budget");

std::size_t KeyLength(EngineSide side) {
    return side == EngineSide::Text ? 8 : 9;
}

// The copy is made while the access object is alive; the source is opened only for that long.
SecureBuffer CopyProtected(SecureBuffer& source) {
    SecureAccess access(source);
    return SecureBuffer::CopyOf(source.bytes());
}

}  // namespace

// Compares whole UTF-16 units, so digits outside ASCII fail too. Key relies on this when it
// narrows each unit to one byte.
bool IsValidKeyText(EngineSide side, std::u16string_view digits) {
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

// The generation goes up and is never set back, so a derivation begun before the wipe can't
// mistake the new state for its own. The cached salts may stay, as cacheUsed makes the lookup skip
// them.
void KeyStore::Side::wipe() {
    keyed = false;
    ++generation;
    keyText.reset();
    runKey.reset();
    runPending = false;
    cachedKeys.reset();
    sodium_memzero(runSalt.data(), runSalt.size());
    cacheUsed.fill(false);
    nextSlot = 0;
}

// The reservation is a local that lasts until return, so it covers the whole hash. The output is
// assigned only on success.
EngineStatus KeyStore::Derive(const SecureBuffer& keyText, const TokenSalt& salt,
                              SecureBuffer& out) {
    KdfBudget::Reservation memory;
    if (auto status = KdfBudget::Process().Reserve(crypto_pwhash_MEMLIMIT_INTERACTIVE, memory);
        status != EngineStatus::Ok) {
        return status;
    }
    SecureBuffer derived = SecureBuffer::TryAllocate(kTokenKeyBytes);
    if (derived.empty()) return EngineStatus::OutOfMemory;
    if (crypto_pwhash(derived.data(), derived.size(), reinterpret_cast<const char*>(keyText.data()),
                      keyText.size(), salt.data(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                      crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return EngineStatus::OutOfMemory;  // the only way Argon2id fails here
    }
    out = std::move(derived);
    return EngineStatus::Ok;
}

// The caller must pass its own copies of the text and salt, since the side may be wiped while the
// lock is released. The count rises before the unlock, so Shutdown can't see zero while this
// derivation is pending.
EngineStatus KeyStore::DeriveUnlocked(std::unique_lock<std::mutex>& lock,
                                      const SecureBuffer& keyText, const TokenSalt& salt,
                                      SecureBuffer& out) {
    ++inFlight_;
    lock.unlock();
    EngineStatus status = Derive(keyText, salt, out);
    lock.lock();
    if (shutDown_) out.reset();  // wiped before Shutdown, which waits for this, returns
    --inFlight_;
    if (status == EngineStatus::Ok) ++derivations_;
    changed_.notify_all();
    return status;
}

// Shutdown is tested first because it also clears keyed; the other order would report NotKeyed
// after it.
EngineStatus KeyStore::UsableLocked(EngineSide s) const {
    if (shutDown_) return EngineStatus::ShutDown;
    if (!sides_[SideIndex(s)].keyed) return EngineStatus::NotKeyed;
    return EngineStatus::Ok;
}

EngineStatus KeyStore::Key(EngineSide s, std::u16string_view digits) {
    {
        // Checked before the digits so that a store already shut down answers ShutDown even for a
        // malformed key. The check is repeated below, as Shutdown may run while the lock is free.
        std::lock_guard lock(mutex_);
        if (shutDown_) return EngineStatus::ShutDown;
    }
    if (!IsValidKeyText(s, digits)) return EngineStatus::BadKey;

    // The buffers and salt are prepared before the lock is taken, so a failed allocation leaves
    // the side's present key in place.
    SecureBuffer keyText(digits.size());
    for (std::size_t i = 0; i < digits.size(); ++i) {
        keyText.data()[i] = static_cast<unsigned char>(digits[i]);
    }
    SecureBuffer cachedKeys(kCacheSlots * kTokenKeyBytes);
    TokenSalt salt;
    randombytes_buf(salt.data(), salt.size());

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
    current.wipe();
    current.keyed = true;
    current.keyText = std::move(keyText);
    current.runSalt = salt;
    current.cachedKeys = std::move(cachedKeys);
    current.keyText.protectNoAccess();
    current.cachedKeys.protectNoAccess();
    changed_.notify_all();  // a thread waiting for the replaced run key looks again
    return EngineStatus::Ok;
}

EngineStatus KeyStore::EnsureRunKey(std::unique_lock<std::mutex>& lock, EngineSide s) {
    // Each pass starts from the side's current state, because a wait or a derivation gives others
    // time to re-key it or shut down.
    for (;;) {
        if (auto status = UsableLocked(s); status != EngineStatus::Ok) return status;
        Side& current = side(s);
        if (!current.runKey.empty()) return EngineStatus::Ok;
        if (current.runPending) {
            changed_.wait(lock);
            continue;
        }
        SecureBuffer keyText = CopyProtected(current.keyText);
        // Set only after the copy above succeeded: if that threw with the flag already set,
        // waiting threads would wait for a derivation nobody had started.
        current.runPending = true;
        const std::uint64_t generation = current.generation;
        const TokenSalt salt = current.runSalt;
        SecureBuffer runKey;
        const EngineStatus status = DeriveUnlocked(lock, keyText, salt, runKey);
        Side& now = side(s);
        // After a wipe, runPending may belong to another thread's derivation for the new key, so
        // it must not be cleared here.
        if (now.generation != generation) continue;  // re-keyed or wiped meanwhile
        // Waiters were notified in DeriveUnlocked but can't run until the lock is released, so
        // they see this flag and the key together.
        now.runPending = false;
        if (status != EngineStatus::Ok) return status;  // the next token operation tries again
        now.runKey = std::move(runKey);
        now.runKey.protectNoAccess();
    }
}

void KeyStore::AwaitDerivationsLocked(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [&] { return inFlight_ == 0; });
}

// A deriving thread takes the mutex again and updates members when it finishes, so they must
// outlive it.
KeyStore::~KeyStore() {
    std::unique_lock lock(mutex_);
    AwaitDerivationsLocked(lock);
}

EngineStatus KeyStore::Shutdown() {
    std::unique_lock lock(mutex_);
    if (shutDown_) return EngineStatus::ShutDown;
    // Set before the wait, so woken threads leave with ShutDown and no new derivation starts. A
    // second call returns at once, even while the first still waits.
    shutDown_ = true;
    for (Side& s : sides_) s.wipe();
    changed_.notify_all();
    // A derivation in flight cannot be interrupted: wait for it (it drops its
    // key), so no key material outlives Shutdown.
    AwaitDerivationsLocked(lock);
    return EngineStatus::Ok;
}

bool KeyStore::IsShutDown() const {
    std::lock_guard lock(mutex_);
    return shutDown_;
}

EngineStatus KeyStore::Usable(EngineSide s) const {
    std::lock_guard lock(mutex_);
    return UsableLocked(s);
}

EngineStatus KeyStore::SealingKey(EngineSide s, TokenSalt& salt, SecureBuffer& key) {
    try {
        std::unique_lock lock(mutex_);
        if (auto status = EnsureRunKey(lock, s); status != EngineStatus::Ok) return status;
        Side& current = side(s);
        salt = current.runSalt;
        key = CopyProtected(current.runKey);
        return EngineStatus::Ok;
    } catch (const std::bad_alloc&) {
        return EngineStatus::OutOfMemory;
    }
}

EngineStatus KeyStore::OpeningKey(EngineSide s, const TokenSalt& salt, SecureBuffer& key) {
    try {
        std::unique_lock lock(mutex_);
        if (auto status = UsableLocked(s); status != EngineStatus::Ok) return status;
        if (sodium_memcmp(salt.data(), side(s).runSalt.data(), salt.size()) == 0) {
            if (auto status = EnsureRunKey(lock, s); status != EngineStatus::Ok) return status;
            key = CopyProtected(side(s).runKey);
            return EngineStatus::Ok;
        }
        Side& current = side(s);
        for (std::size_t i = 0; i < kCacheSlots; ++i) {
            // Two threads that miss on one salt together both derive it and may fill two slots;
            // the scan then returns the lower one, which holds the same key.
            if (current.cacheUsed[i] && current.cachedSalts[i] == salt) {
                SecureAccess access(current.cachedKeys);
                key = SecureBuffer::CopyOf(
                    current.cachedKeys.bytes().subspan(i * kTokenKeyBytes, kTokenKeyBytes));
                return EngineStatus::Ok;
            }
        }
        const std::uint64_t generation = current.generation;
        SecureBuffer keyText = CopyProtected(current.keyText);
        SecureBuffer derived;
        if (auto status = DeriveUnlocked(lock, keyText, salt, derived);
            status != EngineStatus::Ok) {
            return status;
        }
        // After a shutdown the derived buffer was reset although the status is Ok, so this check
        // keeps an empty key from being returned.
        if (auto status = UsableLocked(s); status != EngineStatus::Ok) return status;
        Side& now = side(s);
        // If the side was re-keyed, the result belongs to the old text: this caller still gets it,
        // but caching it would serve it under the new key.
        if (now.generation == generation) {
            const std::size_t slot = now.nextSlot;
            // Slot 15 is followed by 0, so the 17th key overwrites the first. Slot 3 holds bytes
            // 96 to 127 of cachedKeys.
            now.nextSlot = (slot + 1) % kCacheSlots;
            now.cachedSalts[slot] = salt;
            now.cacheUsed[slot] = true;
            SecureAccess access(now.cachedKeys);
            std::memcpy(now.cachedKeys.data() + slot * kTokenKeyBytes, derived.data(),
                        kTokenKeyBytes);
        }
        key = std::move(derived);
        return EngineStatus::Ok;
    } catch (const std::bad_alloc&) {
        return EngineStatus::OutOfMemory;
    }
}

// Needs only the stored text, so it neither starts nor waits for a derivation.
EngineStatus KeyStore::Passphrase(EngineSide s, SecureBuffer& passphrase) {
    std::lock_guard lock(mutex_);
    if (auto status = UsableLocked(s); status != EngineStatus::Ok) return status;
    passphrase = CopyProtected(side(s).keyText);
    return EngineStatus::Ok;
}

void KeyStore::AwaitDerivations() {
    std::unique_lock lock(mutex_);
    AwaitDerivationsLocked(lock);
}

}  // namespace tavrin
