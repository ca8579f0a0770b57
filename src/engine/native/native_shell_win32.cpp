// The native module's shell services on Windows: the shortcut as a COM shell link,
// and shell open through ShellExecuteW.
#include "engine/native/native_internal.h"
#include "engine/native/wide_text_win32.h"

#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlguid.h>
#include <shobjidl.h>

using qm::engine::native::WideText;

namespace {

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
