// The native module on Windows: files through _wfopen, the shortcut as a COM shell
// link, and shell open through ShellExecuteW.
#include "engine/native/native_internal.h"

#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <cstdlib>

namespace {

// UTF-16 text from utf8_to_wide, released with free() at the end of the scope.
class WideText {
public:
    explicit WideText(const char* text) : text_(utf8_to_wide(text)) {}
    ~WideText() { std::free(text_); }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    bool converted() const { return text_ != nullptr; }
    bool has_text() const { return text_ != nullptr && text_[0] != 0; }
    const wchar_t* get() const { return reinterpret_cast<const wchar_t*>(text_); }

private:
    uint16_t* text_;
};

static_assert(sizeof(wchar_t) == sizeof(uint16_t));

// Fills and saves the link; true when the file was written.
bool save_link(IShellLinkW* link, const char* link_path, const char* target_path, const char* working_folder,
               const char* icon_path, const char* description) {
    const WideText target(target_path);
    const WideText folder(working_folder);
    const WideText icon(icon_path);
    const WideText comment(description);
    const WideText path(link_path);

    // The property calls only record values in memory; the save below is what counts.
    if (target.converted())
        link->SetPath(target.get());
    if (folder.has_text())
        link->SetWorkingDirectory(folder.get());
    if (icon.has_text())
        link->SetIconLocation(icon.get(), 0);
    if (comment.has_text())
        link->SetDescription(comment.get());

    IPersistFile* file = nullptr;
    bool saved = false;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        file != nullptr) {
        if (path.converted())
            saved = SUCCEEDED(file->Save(path.get(), TRUE));
    }
    if (file != nullptr)
        file->Release();
    return saved;
}

} // namespace

extern "C" {

FILE* fopen_utf8(const char* path, const char* mode) {
    const WideText wide_path(path);
    const WideText wide_mode(mode);
    if (!wide_path.converted() || !wide_mode.converted())
        return nullptr;
    return _wfopen(wide_path.get(), wide_mode.get());
}

int native_seek_set(FILE* file, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX))
        return -1;
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET);
}

int32_t create_shortcut(const char* link_path, const char* target_path, const char* working_folder,
                        const char* icon_path, const char* description) {
    // S_FALSE (already initialised on this thread) also counts and must be balanced.
    const bool com_ready = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    bool saved = false;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        link != nullptr) {
        saved = save_link(link, link_path, target_path, working_folder, icon_path, description);
        link->Release();
    }
    if (com_ready)
        CoUninitialize();
    return saved ? 0 : -1;
}

int32_t native_shell_open(const char* path_or_url) {
    const WideText text(path_or_url);
    if (!text.converted())
        return -1;
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", text.get(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32 ? 0 : -1;
}

} // extern "C"
