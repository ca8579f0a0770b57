#include "renderer/mesh_input.h"

#include <functional>

namespace qm::renderer {

std::size_t TextureIdHash::operator()(const TextureId& id) const noexcept {
    // The kind only separates the two number spaces; any fixed odd constant does.
    const std::uint64_t kind_bits = id.kind == TextureKind::User ? 0x9E3779B97F4A7C15ull : 0;
    return std::hash<std::uint64_t>{}(id.number ^ kind_bits);
}

} // namespace qm::renderer
