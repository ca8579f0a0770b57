// The native module's files on Windows: UTF-16 names through _wfopen.
#include "engine/native/native_internal.h"
#include "engine/native/wide_text_win32.h"
#include "platform/file_io.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

using qm::engine::native::WideText;

extern "C" {

FILE* fopen_utf8(const char* path, const char* mode) {
    const WideText wide_path(path);
    const WideText wide_mode(mode);
    if (!wide_path.converted() || !wide_mode.converted())
        return nullptr;
    // What is read (the source and the patch) must be a regular file, as on every system.
    if (std::string_view(mode) == "rb") {
        const auto stream = qm::platform::open_read_stream(std::filesystem::path(wide_path.get()));
        return stream ? *stream : nullptr;
    }
    return _wfopen(wide_path.get(), wide_mode.get());
}

FILE* create_fresh_utf8(const char* path) {
    const WideText wide_path(path);
    if (!wide_path.converted())
        return nullptr;
    auto stream = qm::platform::open_fresh_write_stream(std::filesystem::path(wide_path.get()));
    return stream ? *stream : nullptr;
}

int native_seek_set(FILE* file, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX))
        return -1;
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET);
}

} // extern "C"
