// The pickers on Windows: the common item dialog (IFileOpenDialog).
#include "platform/dialogs.h"

#include "platform/win32_text.h"

#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include <string>

namespace qm::platform {
namespace fs = std::filesystem;

namespace {

// Owns one COM reference, which starts null and is filled through `out` or `out_void`. The
// destructor releases it on every way out of the caller, and copying is deleted because two owners
// would release the same reference twice.
template <typename Interface>
class ComPointer {
public:
    ComPointer() = default;
    ~ComPointer() {
        if (pointer_ != nullptr)
            pointer_->Release();
    }
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;

    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    // Hands over the raw slot without releasing what it holds, so it is meant for a pointer that
    // is still null; filling it twice would leak the first reference.
    Interface** out() { return &pointer_; }
    void** out_void() { return reinterpret_cast<void**>(&pointer_); }

private:
    Interface* pointer_ = nullptr;
};

// COM for this thread for the dialog's lifetime; a thread already in another
// apartment mode keeps it (the dialog works there too) and is not uninitialised.
class ComScope {
public:
    // S_FALSE, given when COM is already up on this thread in the same mode, counts as success too
    // and also needs its CoUninitialize.
    ComScope()
        : initialised_(
              SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComScope() {
        if (initialised_)
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool initialised_;
};

struct Filter {
    std::wstring name;
    std::wstring pattern;
};

// `com` is declared before the interface pointers, so it is destroyed after them: each Release
// runs while COM is still initialised on the thread.
std::optional<fs::path> show_open_dialog(std::string_view title, FILEOPENDIALOGOPTIONS extra_options,
                                         const Filter* filter) {
    ComScope com;
    ComPointer<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                dialog.out_void())) ||
        dialog.get() == nullptr)
        return std::nullopt;

    // The dialog's own defaults are read first and kept. FOS_FORCEFILESYSTEM limits the choice to
    // items with a real path, which SIGDN_FILESYSPATH needs further down.
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog->GetOptions(&options)) ||
        FAILED(dialog->SetOptions(options | FOS_FORCEFILESYSTEM | extra_options)))
        return std::nullopt;
    const std::wstring wide_title = widen(title);
    // The result is ignored, since a dialog without this title still does its work.
    dialog->SetTitle(wide_title.c_str());
    if (filter != nullptr) {
        // `spec` only points into the strings of `filter`, which the caller keeps alive for the
        // whole call.
        const COMDLG_FILTERSPEC spec{filter->name.c_str(), filter->pattern.c_str()};
        if (FAILED(dialog->SetFileTypes(1, &spec)))
            return std::nullopt;
    }
    // Cancelling answers HRESULT_FROM_WIN32(ERROR_CANCELLED): no choice, like any failure.
    if (FAILED(dialog->Show(nullptr)))
        return std::nullopt;

    ComPointer<IShellItem> item;
    if (FAILED(dialog->GetResult(item.out())) || item.get() == nullptr)
        return std::nullopt;
    PWSTR name = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || name == nullptr)
        return std::nullopt;
    // The text is copied first, because the shell allocated `name` and leaves the caller to free
    // it.
    fs::path chosen{std::wstring(name)};
    CoTaskMemFree(name);
    return chosen;
}

} // namespace

std::optional<fs::path> pick_folder(std::string_view title) {
    return show_open_dialog(title, FOS_PICKFOLDERS, nullptr);
}

std::optional<fs::path> pick_file(std::string_view title, std::string_view filter_name,
                                  std::string_view extension) {
    // The extension "zip" gives the pattern "*.zip".
    const Filter filter{widen(filter_name), L"*." + widen(extension)};
    return show_open_dialog(title, FOS_FILEMUSTEXIST, &filter);
}

} // namespace qm::platform
