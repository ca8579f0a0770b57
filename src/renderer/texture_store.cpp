#include "renderer/texture_store.h"

#include "renderer/pixel_blend.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace qm::renderer {
namespace {

bool image_is_whole(const ColorImage* image) {
    if (image == nullptr) {
        return false;
    }
    if (image->width == 0 || image->height == 0) {
        return image->pixels.empty();
    }
    // width x height might not fit in 64 bits; compare by division instead.
    return image->pixels.size() / image->height == image->width && image->pixels.size() % image->height == 0;
}

std::int32_t last_index(std::uint64_t size) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::min(size - 1, largest));
}

std::uint32_t texel_of(std::uint32_t pixel, bool swap_red_blue) {
    return swap_red_blue ? swap_red_blue_bytes(pixel) : pixel;
}

void set_whole_image(TextureStore& store, bool swap_red_blue, const TextureSetEntry& entry,
                     std::vector<std::uint32_t> texels) {
    if (texels.empty()) {
        return;
    }
    const ColorImage& image = *entry.image;
    RasterTexture texture;
    // Swapped in place: the texels are written once, with no buffer cleared or filled first.
    texture.texels = std::move(texels);
    if (swap_red_blue) {
        for (std::uint32_t& texel : texture.texels) {
            texel = swap_red_blue_bytes(texel);
        }
    }
    texture.width = image.width;
    texture.height = image.height;
    texture.width_f = static_cast<float>(image.width);
    texture.height_f = static_cast<float>(image.height);
    texture.texture_options = entry.options;
    texture.first_texel = texture.texels.front();
    texture.last_x = last_index(image.width);
    texture.last_y = last_index(image.height);
    store.insert_or_assign(entry.id, std::move(texture));
}

void patch_image(TextureStore& store, bool swap_red_blue, const TextureSetEntry& entry) {
    const auto found = store.find(entry.id);
    if (found == store.end()) {
        return;
    }
    RasterTexture& texture = found->second;
    const ColorImage& image = *entry.image;
    const TexturePosition position = *entry.position;
    const bool inside = position.x <= texture.width && image.width <= texture.width - position.x &&
                        position.y <= texture.height && image.height <= texture.height - position.y;
    if (!inside || image.pixels.empty()) {
        return;
    }
    for (std::uint64_t row = 0; row < image.height; ++row) {
        const std::uint32_t* source = image.pixels.data() + row * image.width;
        std::uint32_t* destination = texture.texels.data() + (position.y + row) * texture.width + position.x;
        for (std::uint64_t column = 0; column < image.width; ++column) {
            destination[column] = texel_of(source[column], swap_red_blue);
        }
    }
    if (position.x == 0 && position.y == 0) {
        texture.first_texel = texture.texels.front();
    }
}

// `owner`, when given, is the entry's own reference to its image, which this call may give up.
void apply_entry(TextureStore& store, bool swap_red_blue, const TextureSetEntry& entry,
                 std::shared_ptr<ColorImage>* owner) {
    if (!image_is_whole(entry.image.get())) {
        return;
    }
    if (entry.position) {
        patch_image(store, swap_red_blue, entry);
        return;
    }
    // With no reference but the entry's own, nobody else can see the pixels any more: they
    // become the texels as they are, and the image is neither copied nor freed. (No image
    // of the GUI has a weak reference that could come back to it.)
    if (owner != nullptr && owner->use_count() == 1) {
        set_whole_image(store, swap_red_blue, entry, std::move((*owner)->pixels));
        owner->reset();
        return;
    }
    set_whole_image(store, swap_red_blue, entry, entry.image->pixels);
}

} // namespace

void apply_texture_updates(TextureStore& store, bool swap_red_blue,
                           std::span<const TextureSetEntry> set_list) {
    for (const TextureSetEntry& entry : set_list) {
        apply_entry(store, swap_red_blue, entry, nullptr);
    }
}

void apply_texture_updates(TextureStore& store, bool swap_red_blue, std::vector<TextureSetEntry>&& set_list) {
    for (TextureSetEntry& entry : set_list) {
        apply_entry(store, swap_red_blue, entry, &entry.image);
    }
}

void free_textures(TextureStore& store, std::span<const TextureId> free_list) {
    for (const TextureId& id : free_list) {
        store.erase(id);
    }
}

const RasterTexture* find_texture(const TextureStore& store, const TextureId& id) {
    const auto found = store.find(id);
    return found == store.end() ? nullptr : &found->second;
}

} // namespace qm::renderer
