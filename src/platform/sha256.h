// Incremental SHA-256 digests (FIPS 180-4) from the system's cryptography library:
// OpenSSL's EVP interface on Linux, BCrypt on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace qm::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::span<const std::byte> bytes);
    // The digest of everything fed in, or none when the library failed at any step
    // (a failure is kept until then so that callers check once). Ends the digest.
    std::optional<Sha256Digest> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace qm::platform
