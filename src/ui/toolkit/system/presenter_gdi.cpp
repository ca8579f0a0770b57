// The Windows presenter: the pixel buffer is a top-down 32-bit DIB section selected into a
// memory device context, copied to the window with BitBlt, after which the client area is
// marked painted so that Windows sends no WM_PAINT for what was just drawn.
#include "platform/files.h"
#include "ui/toolkit/system/presenter_native.h"

#include <windows.h>

#include <system_error>

namespace qm::ui::toolkit::detail {

namespace {

// The system's text for the last error; GDI does not always set one, and then the failure is
// reported as the usual cause, a lack of memory.
std::string last_error_text() {
    DWORD code = GetLastError();
    if (code == ERROR_SUCCESS) {
        code = ERROR_NOT_ENOUGH_MEMORY;
    }
    return platform::os_error_text(std::error_code(static_cast<int>(code), std::system_category()));
}

class GdiPresenter final : public Presenter {
public:
    GdiPresenter(std::shared_ptr<Window> window, HWND hwnd, HDC memory_dc)
        : window_(std::move(window)), hwnd_(hwnd), memory_dc_(memory_dc) {}

    GdiPresenter(const GdiPresenter&) = delete;
    GdiPresenter& operator=(const GdiPresenter&) = delete;

    ~GdiPresenter() override {
        if (bitmap_ != nullptr) {
            SelectObject(memory_dc_, original_bitmap_);
            DeleteObject(bitmap_);
        }
        DeleteDC(memory_dc_);
    }

    std::expected<void, std::string> resize(std::uint32_t width, std::uint32_t height) override {
        if (auto checked = check_buffer_size(width, height); !checked) {
            return checked;
        }
        if (width == width_ && height == height_) {
            return {};
        }
        // BITMAPINFO with room for the three colour masks that follow the header.
        struct {
            BITMAPINFOHEADER header;
            DWORD masks[3];
        } info{};
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = static_cast<LONG>(width);
        // A negative height makes the rows run from the top, as the renderer writes them.
        info.header.biHeight = -static_cast<LONG>(height);
        info.header.biPlanes = 1;
        info.header.biBitCount = 32;
        info.header.biCompression = BI_BITFIELDS;
        info.masks[0] = 0x00FF0000; // red
        info.masks[1] = 0x0000FF00; // green
        info.masks[2] = 0x000000FF; // blue
        void* bits = nullptr;
        SetLastError(ERROR_SUCCESS);
        const HBITMAP bitmap = CreateDIBSection(memory_dc_, reinterpret_cast<const BITMAPINFO*>(&info),
                                                DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap == nullptr || bits == nullptr) {
            // The old buffer stays selected and usable.
            return std::unexpected(last_error_text());
        }
        const HGDIOBJ previous = SelectObject(memory_dc_, bitmap);
        if (bitmap_ == nullptr) {
            original_bitmap_ = previous;
        } else {
            DeleteObject(bitmap_);
        }
        bitmap_ = bitmap;
        bits_ = static_cast<std::uint32_t*>(bits);
        width_ = width;
        height_ = height;
        return {};
    }

    std::span<std::uint32_t> pixels() override {
        return {bits_, bits_ == nullptr ? 0 : static_cast<std::size_t>(std::uint64_t{width_} * height_)};
    }
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }

    std::expected<void, std::string> present() override {
        if (bitmap_ == nullptr) {
            return std::unexpected(std::string("no pixel buffer to present yet"));
        }
        const HDC window_dc = GetDC(hwnd_);
        if (window_dc == nullptr) {
            return std::unexpected(last_error_text());
        }
        SetLastError(ERROR_SUCCESS);
        const BOOL copied = BitBlt(window_dc, 0, 0, static_cast<int>(width_), static_cast<int>(height_),
                                   memory_dc_, 0, 0, SRCCOPY);
        const std::string error = copied ? std::string() : last_error_text();
        ReleaseDC(hwnd_, window_dc);
        if (!copied) {
            return std::unexpected(error);
        }
        ValidateRect(hwnd_, nullptr);
        return {};
    }

private:
    std::shared_ptr<Window> window_;
    HWND hwnd_ = nullptr;
    HDC memory_dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ original_bitmap_ = nullptr;
    std::uint32_t* bits_ = nullptr;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

} // namespace

std::expected<std::unique_ptr<Presenter>, std::string>
create_gdi_presenter(const std::shared_ptr<Window>& window, void* hwnd) {
    SetLastError(ERROR_SUCCESS);
    const HDC memory_dc = CreateCompatibleDC(nullptr);
    if (memory_dc == nullptr) {
        return std::unexpected(last_error_text());
    }
    return std::make_unique<GdiPresenter>(window, static_cast<HWND>(hwnd), memory_dc);
}

} // namespace qm::ui::toolkit::detail
