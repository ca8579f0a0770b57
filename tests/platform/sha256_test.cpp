/*
 * Checks the SHA-256 class against published digests and pins down its life cycle. Each message is
 * hashed once in a single update and once in uneven pieces, and both must give the same digest. An
 * object yields its digest once; after finish, or after being moved from, it gives an empty
 * result.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {
using qm::platform::Sha256;

// The span only refers to the text, which must outlive the call that uses it.
std::span<const std::byte> bytes(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// Turns an empty result into "none", which no digest of 64 hex digits can equal, so one comparison
// covers both outcomes.
std::string hex(const std::optional<qm::platform::Sha256Digest>& digest) {
    if (!digest)
        return "none";
    std::string out;
    for (std::uint8_t byte : *digest) {
        constexpr char digits[] = "0123456789abcdef";
        // High half first: 0xBA gives 11 and 10, hence "ba".
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

// FIPS 180-4 example messages.
const std::pair<std::string, std::string_view> vectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, KnownDigestsWholeAndInPieces) {
    for (const auto& [message, expected] : vectors) {
        Sha256 whole;
        whole.update(bytes(message));
        EXPECT_EQ(hex(whole.finish()), expected) << message.size();

        // Pieces of uneven sizes that straddle the 64-byte blocks.
        Sha256 pieces;
        std::string_view rest = message;
        // The sizes run 1, 4, 13, 40, 121 and so on. The 56-byte message is cut into 1, 4, 13 and
        // a remainder of 38. The empty message skips the loop, so finish has to work without any
        // update.
        for (std::size_t size = 1; !rest.empty(); size = size * 3 + 1) {
            const std::size_t take = std::min(size, rest.size());
            pieces.update(bytes(rest.substr(0, take)));
            rest.remove_prefix(take);
        }
        EXPECT_EQ(hex(pieces.finish()), expected) << message.size();
    }
}

TEST(Sha256, SpentOrMovedFromGivesNone) {
    Sha256 first;
    first.update(bytes("abc"));
    // The move takes the pending "abc" along, so second can finish what first began.
    Sha256 second = std::move(first);
    EXPECT_EQ(hex(first.finish()), "none");
    EXPECT_EQ(hex(second.finish()), vectors[1].second);
    EXPECT_EQ(hex(second.finish()), "none");
}

} // namespace
