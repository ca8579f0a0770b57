// The embedded pictures decode to the sizes the interface lays them out at, the walking
// animation gives exactly the first frame that assets/draw_assets.py drew, and bytes that
// are not a whole WebP file give nothing.
#include "ui/assets/embedded_assets.h"
#include "ui/assets/webp_decode.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qm::ui {
namespace {

struct Picture {
    const char* key;
    std::uint32_t width;
    std::uint32_t height;
    bool has_alpha;
};

// The window icon is not one of the interface's textures: it has its own accessor.
AssetBytes picture_bytes(const Picture& picture) {
    const std::string_view key = picture.key;
    return key == "window_icon" ? window_icon_webp() : embedded_image(key);
}

constexpr Picture pictures[] = {
    {"patcher_bg", 1180, 740, true}, {"capsule_qm", 260, 390, false}, {"capsule_qma", 260, 390, false},
    {"capsule_va", 260, 390, false}, {"banner_qm", 372, 120, false},  {"banner_qma", 372, 120, true},
    {"banner_va", 372, 120, false},  {"brin_walk", 40, 38, true},     {"discord", 50, 50, true},
    {"app_logo", 24, 24, true},      {"window_icon", 128, 128, true},
};

TEST(WebpDecode, EveryEmbeddedPictureDecodesAtItsSize) {
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.key);
        const std::optional<DecodedImage> image = decode_webp(picture_bytes(picture));
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, picture.width);
        EXPECT_EQ(image->height, picture.height);
        EXPECT_EQ(image->has_alpha, picture.has_alpha);
        ASSERT_EQ(image->rgba.size(), std::size_t{picture.width} * picture.height * 4);
        if (!picture.has_alpha) {
            for (std::size_t i = 3; i < image->rgba.size(); i += 4) {
                ASSERT_EQ(image->rgba[i], 255) << "pixel " << i / 4;
            }
        }
    }
}

TEST(WebpDecode, UnknownKeyHasNoBytes) {
    EXPECT_TRUE(embedded_image("").empty());
    EXPECT_TRUE(embedded_image("capsule").empty());
    EXPECT_TRUE(embedded_image("window_icon").empty());
    EXPECT_TRUE(embedded_image("Patcher_bg").empty());
}

// The first frame as drawn, kept beside the script that encoded the animation.
std::vector<std::uint8_t> drawn_first_frame(int& width, int& height) {
    const std::filesystem::path png =
        std::filesystem::path(__FILE__).parent_path() / "../../assets/source/brin_walk_frame1.png";
    std::ifstream file(png, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                           std::istreambuf_iterator<char>());
    int channels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        return {};
    }
    std::vector<std::uint8_t> rgba(pixels, pixels + std::size_t(width) * height * 4);
    stbi_image_free(pixels);
    return rgba;
}

// The second frame redraws the feet on top of the first: decoding must stop at the first
// one. Its shadow is a tinted, half-transparent colour, which premultiplied alpha would
// darken, so the comparison also shows that the colours come back straight.
TEST(WebpDecode, WalkingAnimationGivesItsFirstFrameExactly) {
    int width = 0, height = 0;
    const std::vector<std::uint8_t> drawn = drawn_first_frame(width, height);
    ASSERT_FALSE(drawn.empty()) << "assets/source/brin_walk_frame1.png did not load";
    ASSERT_EQ(width, 40);
    ASSERT_EQ(height, 38);

    const std::optional<DecodedImage> image = decode_webp(embedded_image("brin_walk"));
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->rgba.size(), drawn.size());
    const auto half_transparent = [&](std::size_t i) { return drawn[i + 3] != 0 && drawn[i + 3] != 255; };
    std::size_t half_transparent_pixels = 0;
    for (std::size_t i = 0; i < drawn.size(); i += 4) {
        half_transparent_pixels += half_transparent(i) ? 1 : 0;
        ASSERT_TRUE(std::equal(drawn.begin() + i, drawn.begin() + i + 4, image->rgba.begin() + i))
            << "pixel (" << (i / 4) % 40 << ", " << (i / 4) / 40 << ")";
    }
    EXPECT_GT(half_transparent_pixels, 0u);
}

std::vector<std::uint8_t> copy_of(AssetBytes bytes, std::size_t length) {
    return {bytes.begin(), bytes.begin() + std::min(length, bytes.size())};
}

TEST(WebpDecode, BytesThatAreNotAWholeWebpFileGiveNothing) {
    const std::vector<std::uint8_t> header_only = copy_of(embedded_image("capsule_qm"), 12);
    std::vector<std::uint8_t> wrong_form = copy_of(embedded_image("capsule_qm"), 1 << 20);
    std::copy_n("WAVE", 4, wrong_form.begin() + 8);
    std::vector<std::uint8_t> garbage(4096);
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    }
    const std::string text = std::string("RIFF\x10\0\0\0WEBPVP8 not really a picture", 36);
    const std::vector<std::uint8_t> riff_text(text.begin(), text.end());

    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x52}},
        {"header only", header_only},
        {"not a WebP form", wrong_form},
        {"garbage", garbage},
        {"text after a WebP header", riff_text},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(decode_webp(c.bytes).has_value()) << c.name;
    }
}

TEST(WebpDecode, TruncatedFilesGiveNothing) {
    // A still lossy picture, one with an alpha chunk, and the animation.
    for (const char* key : {"capsule_qm", "banner_qma", "brin_walk"}) {
        const AssetBytes whole = embedded_image(key);
        ASSERT_FALSE(whole.empty()) << key;
        for (const std::size_t length :
             {std::size_t{20}, std::size_t{40}, whole.size() / 2, whole.size() - 1}) {
            EXPECT_FALSE(decode_webp(copy_of(whole, length)).has_value()) << key << " cut to " << length;
        }
    }
}

} // namespace
} // namespace qm::ui
