// The parts of the file services that are the same on every system.
#include "platform/files.h"

namespace qm::platform {

namespace {

class FileKindCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "qm.file_kind"; }
    std::string message(int) const override {
        return "Ce n'est pas un fichier ordinaire (dossier, tube nommé ou périphérique)";
    }
};

} // namespace

const std::error_category& file_kind_category() {
    static const FileKindCategory category;
    return category;
}

std::error_code not_regular_file_error() {
    return {1, file_kind_category()};
}

} // namespace qm::platform
