// The renderer's copy of every live GUI texture, as texels ready for the sampler: converted
// once when the GUI sets an image, never per sample.
#pragma once

#include "renderer/mesh_input.h"

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace qm::renderer {

// Invariants: `texels` holds exactly width x height words (at least one), `first_texel`
// equals texels[0], last_x and last_y are width − 1 and height − 1 (saturated to 32 bits).
struct RasterTexture {
    std::vector<std::uint32_t> texels;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    float width_f = 0.0f;
    float height_f = 0.0f;
    TextureOptions texture_options;
    std::uint32_t first_texel = 0;
    std::int32_t last_x = -1;
    std::int32_t last_y = -1;
};

using TextureStore = std::unordered_map<TextureId, RasterTexture, TextureIdHash>;

// Applies the set list in order. With swap_red_blue each texel has its red and blue bytes
// exchanged. Entries that break the toolkit's limits (an image whose pixel count is not
// width x height, an empty whole image, a patch that does not lie inside its texture) and
// patches of unknown textures are skipped. Every image is copied: the caller keeps the list.
void apply_texture_updates(TextureStore& store, bool swap_red_blue,
                           std::span<const TextureSetEntry> set_list);
// The same with the list handed over: a whole image that no one else holds becomes its
// texture's texels without a copy (swapped in place when asked), and its entry is left
// without an image. An image someone else keeps is copied and left as it is.
void apply_texture_updates(TextureStore& store, bool swap_red_blue, std::vector<TextureSetEntry>&& set_list);

// Removes every listed texture; unknown ids are ignored.
void free_textures(TextureStore& store, std::span<const TextureId> free_list);

// The stored texture, or nullptr.
const RasterTexture* find_texture(const TextureStore& store, const TextureId& id);

} // namespace qm::renderer
