// The native module's files on POSIX systems: names are UTF-8 already.
#include "engine/native/native_internal.h"

#include "platform/file_io.h"
#include "platform/text.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" {

FILE* fopen_utf8(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr)
        return nullptr;
    // Names are UTF-8 here already; ill-formed input gets the same U+FFFD
    // substitution as on Windows. "e": the stream must not leak into the
    // programs we start.
    const std::string name = qm::platform::sanitize_utf8(path);
    // What is read (the source and the patch) must be a regular file: a pipe in its place
    // would hold the decoder up for ever, a device would never end.
    if (std::string_view(mode) == "rb") {
        const auto stream = qm::platform::open_read_stream(name);
        return stream ? *stream : nullptr;
    }
    const std::string flags = std::string(mode) + "e";
    return std::fopen(name.c_str(), flags.c_str());
}

FILE* create_fresh_utf8(const char* path) {
    if (path == nullptr)
        return nullptr;
    auto stream = qm::platform::open_fresh_write_stream(qm::platform::sanitize_utf8(path));
    return stream ? *stream : nullptr;
}

int native_seek_set(FILE* file, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX))
        return -1;
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
}

} // extern "C"
