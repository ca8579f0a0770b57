// libFuzzer target: any input becomes a scene of textures and hostile meshes, drawn by the
// scalar rasteriser; a write outside the clip or the target ends the run.
#include "renderer_scene_decoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!qm::renderer::fuzzing::draw_scene({data, size})) {
        __builtin_trap();
    }
    return 0;
}
