// libFuzzer target for the patch decoder: every input is a patch file, decoded
// against one fixed pseudo-random source. The decoder must end with 0 or -1 and a
// terminated message, whatever the bytes; the sanitizers watch its memory.
//
// Seeds: patches made with the xdelta3 tool built beside this target, for example
//   build/fuzz/src/engine/native/xdelta3 -e -S djw -s SOURCE TARGET seeds/djw.xdelta
// where SOURCE is the file this target writes into its work folder (source.bin).
#include "engine/native/native_module.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

struct WorkFolder {
    fs::path folder;
    std::string source, patch, output;

    WorkFolder() {
        folder = fs::temp_directory_path() / ("qm_patch_fuzz_" + std::to_string(getpid()));
        fs::create_directories(folder);
        source = (folder / "source.bin").string();
        patch = (folder / "patch.xdelta").string();
        output = (folder / "output.bin").string();
        // 256 KiB, enough for a few source blocks, from a fixed generator.
        std::string bytes(256 * 1024, '\0');
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (char& byte : bytes) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            byte = static_cast<char>(state >> 56);
        }
        write(source, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    ~WorkFolder() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static void write(const std::string& path, const std::uint8_t* data, std::size_t size) {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            std::abort();
        if (size != 0 && std::fwrite(data, 1, size, file) != size)
            std::abort();
        std::fclose(file);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static WorkFolder work;
    WorkFolder::write(work.patch, data, size);
    char message[512];
    std::memset(message, 0x7F, sizeof message);
    const int32_t result = apply_xdelta_patch(work.source.c_str(), work.patch.c_str(), work.output.c_str(),
                                              message, static_cast<int32_t>(sizeof message));
    if (result != 0 && result != -1)
        std::abort();
    if (result == -1 && std::memchr(message, '\0', sizeof message) == nullptr)
        std::abort();
    return 0;
}
