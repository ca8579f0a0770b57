// The parts of the file classes that are the same on every system.
#include "platform/file_io.h"

namespace qm::platform {

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = invalid_handle;
    }
    return *this;
}

InputFile::~InputFile() {
    close();
}

} // namespace qm::platform
