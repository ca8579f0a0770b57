/*
 * Feeds bytes into a Windows BCrypt hash object and hands out the 32-byte result. State opens the
 * provider and the hash together, and its failed flag carries an error from any step through to
 * finish. A successful finish sets the same flag, so later calls feed nothing and return none.
 */
#include "platform/sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <limits>

namespace qm::platform {
namespace {

bool succeeded(NTSTATUS status) {
    return status >= 0;
}

} // namespace

// mingw-w64's headers lack BCRYPT_SHA256_ALG_HANDLE, so each digest opens the provider.
struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool failed = false;

    State() {
        // The || stops at the first failure, so no hash is created on a provider that did not
        // open.
        failed = !succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
                 !succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    }
    ~State() {
        // The hash goes before the provider it was created from.
        if (hash != nullptr)
            BCryptDestroyHash(hash);
        if (algorithm != nullptr)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::byte> bytes) {
    if (!state_ || state_->failed)
        return;
    // BCryptHashData takes a 32-bit length.
    while (!bytes.empty()) {
        // A span of 5368709120 bytes goes in as 4294967295 and then 1073741825.
        const std::size_t chunk = std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max());
        auto* data = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data()));
        if (!succeeded(BCryptHashData(state_->hash, data, static_cast<ULONG>(chunk), 0))) {
            state_->failed = true;
            return;
        }
        bytes = bytes.subspan(chunk);
    }
}

std::optional<Sha256Digest> Sha256::finish() {
    // A moved-from object has a null state_ and also gives none.
    if (!state_ || state_->failed)
        return std::nullopt;
    Sha256Digest digest{};
    const bool done =
        succeeded(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    state_->failed = true; // the hash object is spent either way
    if (!done)
        return std::nullopt;
    return digest;
}

} // namespace qm::platform
