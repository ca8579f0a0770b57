/*
 * Computes the digest through one OpenSSL EVP context, set up when the object is constructed. The
 * failed flag gathers errors from set-up and updates; finish reads it, then sets it so that the
 * context is not used again.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

namespace qm::platform {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    bool failed = false;

    State() : context(EVP_MD_CTX_new()) {
        // A null context is caught before EVP_DigestInit_ex could receive it.
        failed = context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1;
    }
    ~State() { EVP_MD_CTX_free(context); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::byte> bytes) {
    // An empty span, whose pointer may be null, does not reach the library.
    if (!state_ || state_->failed || bytes.empty())
        return;
    state_->failed = EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1;
}

std::optional<Sha256Digest> Sha256::finish() {
    if (!state_ || state_->failed)
        return std::nullopt;
    Sha256Digest digest{};
    unsigned int length = 0;
    const bool done =
        EVP_DigestFinal_ex(state_->context, digest.data(), &length) == 1 && length == digest.size();
    state_->failed = true; // the context is spent either way
    if (!done)
        return std::nullopt;
    return digest;
}

} // namespace qm::platform
