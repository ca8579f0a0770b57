// Reaches into each library, so that the linker has to resolve every one of them. The
// program is only linked, never run.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <lzma.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <zip.h>

#include <cstdint>

template <typename Function>
std::uintptr_t address(Function* function) {
    return reinterpret_cast<std::uintptr_t>(function);
}

int main() {
    const std::uintptr_t functions[] = {
        address(&lzma_stream_decoder),
        address(&zip_open),
        address(&WebPDecodeRGBA),
        address(&WebPAnimDecoderNewInternal),
        address(&SDL_Init),
        address(&ImGui::CreateContext),
        address(&ImGui_ImplSDL2_Shutdown),
        address(static_cast<std::size_t (*)()>(&benchmark::RunSpecifiedBenchmarks)),
        address(static_cast<void (*)()>(&testing::InitGoogleTest)),
    };
    std::uintptr_t sum = 0;
    for (const std::uintptr_t function : functions)
        sum += function;
    return static_cast<int>(sum & 1);
}
