// The texture store: conversion of whole images, patches in list order, freeing, and entries
// that break the toolkit's limits.
#include "renderer/texture_store.h"

#include "raster_fixtures.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace qm::renderer {
namespace {

using test::patch_image;
using test::rgba;
using test::whole_image;

const TextureId atlas{TextureKind::Managed, 0};

// The entries go through a named list that this function still owns, the ListKept case below, so
// the store copies their pixels. A test of taking an image over has to call apply_texture_updates
// itself.
void apply(TextureStore& store, std::initializer_list<TextureSetEntry> entries, bool swap = false) {
    const std::vector<TextureSetEntry> list(entries);
    apply_texture_updates(store, swap, list);
}

TEST(TextureStore, WholeImageSwapsRedAndBlueWhenAsked) {
    for (const bool swap : {false, true}) {
        TextureStore store;
        // Each channel has its own value, so an exchange of any other pair would show: 10 and 30
        // trade places, while 20 and the alpha of 255 stay.
        apply(store, {whole_image(atlas, 1, 1, {rgba(10, 20, 30, 255)})}, swap);
        const RasterTexture* texture = find_texture(store, atlas);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->texels[0], swap ? rgba(30, 20, 10, 255) : rgba(10, 20, 30, 255));
    }
}

TEST(TextureStore, WholeImageDerivesSizeFieldsAndFirstTexel) {
    TextureStore store;
    const TextureOptions options{1, 0, 2, 0};
    apply(store, {whole_image(atlas, 3, 2, {7, 1, 2, 3, 4, 5}, options)});
    const RasterTexture& texture = *find_texture(store, atlas);
    EXPECT_EQ(texture.width, 3u);
    EXPECT_EQ(texture.height, 2u);
    EXPECT_EQ(texture.width_f, 3.0f);
    EXPECT_EQ(texture.height_f, 2.0f);
    // The last indices are one below the sizes: 3 columns end at index 2 and 2 rows at index 1.
    EXPECT_EQ(texture.last_x, 2);
    EXPECT_EQ(texture.last_y, 1);
    EXPECT_EQ(texture.first_texel, 7u);
    EXPECT_EQ(texture.texture_options, options);
}

TEST(TextureStore, ReplacementThenPatchApplyInListOrder) {
    TextureStore store;
    apply(store, {whole_image(atlas, 2, 2, {1, 1, 1, 1})});
    // The patch covers columns 1 and 2, which exist only in the new 3 x 1 image. Against the old 2
    // x 2 one it would reach column 1 + 2 = 3, past the width, and be skipped, so 8 and 9 arrive
    // only if the replacement goes first.
    apply(store, {whole_image(atlas, 3, 1, {5, 6, 7}, TextureOptions{1, 1, 1, 1}),
                  patch_image(atlas, 1, 0, 2, 1, {8, 9})});
    const RasterTexture& texture = *find_texture(store, atlas);
    EXPECT_EQ(texture.width, 3u);
    EXPECT_EQ(texture.height, 1u);
    EXPECT_EQ(texture.texels, (std::vector<std::uint32_t>{5, 8, 9}));
    EXPECT_EQ(texture.texture_options, (TextureOptions{1, 1, 1, 1}));
}

TEST(TextureStore, PatchBeforeTheFirstWholeImageIsLost) {
    TextureStore store;
    // The patch finds no texture to write to and is dropped, not held back for the image that
    // follows it: the texel ends as 4, not 9.
    apply(store, {patch_image(atlas, 0, 0, 1, 1, {9}), whole_image(atlas, 1, 1, {4})});
    EXPECT_EQ(find_texture(store, atlas)->texels[0], 4u);
}

TEST(TextureStore, FirstTexelFollowsOnlyPatchesAtTheOrigin) {
    struct Case {
        std::uint64_t x, y;
        std::uint32_t first_texel;
    };
    // The two cases off the origin each have one coordinate at 0, so a test of x alone or of y
    // alone would wrongly change the first texel in one of them.
    for (const Case c : {Case{0, 0, 9}, Case{1, 0, 1}, Case{0, 1, 1}}) {
        TextureStore store;
        apply(store, {whole_image(atlas, 2, 2, {1, 2, 3, 4}), patch_image(atlas, c.x, c.y, 1, 1, {9})});
        const RasterTexture& texture = *find_texture(store, atlas);
        EXPECT_EQ(texture.first_texel, c.first_texel) << c.x << "," << c.y;
        EXPECT_EQ(texture.texels[c.y * 2 + c.x], 9u);
    }
}

// A whole image handed over with the list becomes the texels as it is, swapped in place and
// patched by the entries after it; one that the caller or anyone else keeps is copied and
// left as it was. The texels are the same either way.
TEST(TextureStore, HandedOverWholeImagesAreTakenUnlessSomeoneKeepsThem) {
    // ImageKept moves the list but holds a second reference to its image; ListKept passes the list
    // without moving it.
    enum class Holder { Nobody, ImageKept, ListKept };
    const std::vector<std::uint32_t> pixels{rgba(10, 20, 30, 255), rgba(1, 2, 3, 4)};
    for (const Holder holder : {Holder::Nobody, Holder::ImageKept, Holder::ListKept}) {
        for (const bool swap : {false, true}) {
            std::vector<TextureSetEntry> list{whole_image(atlas, 2, 1, pixels),
                                              patch_image(atlas, 1, 0, 1, 1, {rgba(5, 6, 7, 8)})};
            const auto kept = holder == Holder::ImageKept ? list[0].image : nullptr;
            // The address is read before the list may be moved away. Being a raw pointer it adds
            // no owner, so it can't itself cause the copy that is tested for.
            const std::uint32_t* const source = list[0].image->pixels.data();
            TextureStore store;
            if (holder == Holder::ListKept) {
                apply_texture_updates(store, swap, list);
            } else {
                apply_texture_updates(store, swap, std::move(list));
            }
            const RasterTexture& texture = *find_texture(store, atlas);
            const std::string label = std::to_string(static_cast<int>(holder)) + (swap ? " swapped" : "");
            // The same address means the store took over the pixel buffer itself; equal texels
            // alone wouldn't tell that from a copy.
            EXPECT_EQ(texture.texels.data() == source, holder == Holder::Nobody) << label;
            const std::uint32_t first = swap ? rgba(30, 20, 10, 255) : rgba(10, 20, 30, 255);
            // Patches are swapped like whole images: 5, 6, 7 becomes 7, 6, 5 with the alpha 8
            // unchanged.
            const std::uint32_t patched = swap ? rgba(7, 6, 5, 8) : rgba(5, 6, 7, 8);
            EXPECT_EQ(texture.texels, (std::vector<std::uint32_t>{first, patched})) << label;
            EXPECT_EQ(texture.first_texel, first) << label;
            EXPECT_EQ(texture.width, 2u) << label;
            if (kept != nullptr) {
                EXPECT_EQ(kept->pixels, pixels) << "a kept image stays as it was";
            }
            if (holder == Holder::ListKept) {
                EXPECT_EQ(list[0].image->pixels, pixels) << "a kept list stays as it was";
            }
        }
    }
}

TEST(TextureStore, FreeingTwiceOrAnUnknownIdIsHarmless) {
    TextureStore store;
    const TextureId user{TextureKind::User, 0};
    apply(store, {whole_image(atlas, 1, 1, {1}), whole_image(user, 1, 1, {2})});
    // The second atlas is already gone when its turn comes, and User 5 was never set. User 0
    // shares the atlas's number and must survive.
    const std::vector<TextureId> free_list{atlas, atlas, TextureId{TextureKind::User, 5}};
    free_textures(store, free_list);
    EXPECT_EQ(find_texture(store, atlas), nullptr);
    ASSERT_NE(find_texture(store, user), nullptr);
    EXPECT_EQ(find_texture(store, user)->texels[0], 2u);
}

TEST(TextureStore, EntriesBreakingTheLimitsAreSkipped) {
    constexpr auto huge = std::numeric_limits<std::uint64_t>::max();
    // In order: three texels for four, an empty size, a size whose product 2^64 wraps to 0 in 64
    // bits, no image, one texel for two, columns up to 3 of 2, a row just past the last, and two
    // positions where the end wraps. There, huge + 2 gives 1, which looks inside the texture
    // unless the check allows for overflow.
    const TextureSetEntry invalid[] = {
        whole_image(atlas, 2, 2, {1, 2, 3}),
        whole_image(atlas, 0, 0, {}),
        whole_image(atlas, std::uint64_t{1} << 33, std::uint64_t{1} << 31, {1, 2}),
        TextureSetEntry{atlas, std::nullopt, nullptr, {}},
        patch_image(atlas, 0, 0, 2, 1, {9}),
        patch_image(atlas, 1, 1, 2, 1, {9, 9}),
        patch_image(atlas, 0, 2, 1, 1, {9}),
        patch_image(atlas, huge, 0, 2, 1, {9, 9}),
        patch_image(atlas, 0, huge, 1, 2, {9, 9}),
    };
    for (const TextureSetEntry& entry : invalid) {
        // A new store for each entry keeps the effect of one from hiding or causing that of
        // another.
        TextureStore store;
        apply(store, {whole_image(atlas, 2, 2, {1, 2, 3, 4})});
        apply_texture_updates(store, false, {&entry, 1});
        const RasterTexture& texture = *find_texture(store, atlas);
        EXPECT_EQ(texture.texels, (std::vector<std::uint32_t>{1, 2, 3, 4}));
        EXPECT_EQ(texture.width, 2u);
        EXPECT_EQ(texture.first_texel, 1u);
    }
}

TEST(TextureStore, KindSeparatesIdsOfTheSameNumber) {
    TextureStore store;
    // If the number alone were the key, the second image would replace the first and both lookups
    // would give 2.
    apply(store, {whole_image(atlas, 1, 1, {1}), whole_image(TextureId{TextureKind::User, 0}, 1, 1, {2})});
    EXPECT_EQ(find_texture(store, atlas)->texels[0], 1u);
    EXPECT_EQ(find_texture(store, TextureId{TextureKind::User, 0})->texels[0], 2u);
}

} // namespace
} // namespace qm::renderer
