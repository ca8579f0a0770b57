// The native module's shell services on POSIX systems: the shortcut as a desktop
// launcher file, and shell open through xdg-open.
#include "engine/native/native_internal.h"

#include "platform/process.h"
#include "platform/text.h"

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace {

// Escapes of the desktop-entry "string" type. A leading blank is escaped because
// readers drop the blanks around "=".
std::string escape_value(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c == ' ' && i == 0)
            out += "\\s";
        else
            out += c;
    }
    return out;
}

// The program as one quoted argument of the Exec key: inside the quotes '"', '`',
// '$' and '\' take a backslash, and '%' is doubled so that it is not read as a
// field code. The value escapes then apply on top (so a '\' ends up as four).
std::string exec_argument(std::string_view program) {
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escape_value(quoted);
}

std::string launcher_text(const char* link_path, const char* target, const char* working_folder,
                          const char* icon, const char* description) {
    const auto present = [](const char* text) { return text != nullptr && *text != '\0'; };
    const std::string name = qm::platform::path_to_utf8(qm::platform::path_from_utf8(link_path).stem());
    std::string text = "[Desktop Entry]\nType=Application\nName=" + escape_value(name) + "\n";
    if (present(description))
        text += "Comment=" + escape_value(description) + "\n";
    text += "Exec=" + exec_argument(target != nullptr ? target : "") + "\n";
    if (present(working_folder))
        text += "Path=" + escape_value(working_folder) + "\n";
    if (present(icon))
        text += "Icon=" + escape_value(icon) + "\n";
    text += "Terminal=false\n";
    return text;
}

} // namespace

extern "C" {

int32_t create_shortcut(const char* link_path, const char* target_path, const char* working_folder,
                        const char* icon_path, const char* description) {
    if (link_path == nullptr || *link_path == '\0')
        return -1;
    const std::string text = launcher_text(link_path, target_path, working_folder, icon_path, description);
    FILE* file = fopen_utf8(link_path, "wb");
    if (file == nullptr)
        return -1;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written)
        return -1;
    // Desktops start only launchers marked executable.
    const std::string name = qm::platform::sanitize_utf8(link_path);
    chmod(name.c_str(), 0755);
    return 0;
}

int32_t native_shell_open(const char* path_or_url) {
    const auto opener = qm::platform::find_system_program("xdg-open");
    if (!opener)
        return -1;
    const auto started = qm::platform::start_process(*opener, {std::string(path_or_url)});
    return started ? 0 : -1;
}

} // extern "C"
