// The in-memory presenter, the SDL window-surface presenter, and the choice between the
// system presenters.
#include "ui/toolkit/system/presenter.h"

#include "platform/files.h"
#include "ui/toolkit/system/presenter_native.h"
#ifdef _WIN32
#include "ui/toolkit/system/window_native.h"
#endif

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace qm::ui::toolkit {

namespace detail {

std::expected<void, std::string> check_buffer_size(std::uint32_t width, std::uint32_t height) {
    constexpr std::uint32_t largest_side = 2'147'483'647;
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width == 0 || height == 0) {
        return std::unexpected("pixel buffer of " + size + " has an empty side");
    }
    if (width > largest_side || height > largest_side) {
        return std::unexpected("pixel buffer of " + size + " has a side above 2147483647");
    }
    return {};
}

} // namespace detail

namespace {

// Gives `buffer` width x height zeroed words, or leaves it as it was when the memory is
// refused.
std::expected<void, std::string> replace_buffer(std::vector<std::uint32_t>& buffer, std::uint32_t width,
                                                std::uint32_t height) {
    std::vector<std::uint32_t> replacement;
    try {
        // Both sides are below 2^31, so the count fits in 64 bits; a count beyond what the
        // vector can hold throws length_error before any memory is touched.
        replacement.resize(static_cast<std::size_t>(std::uint64_t{width} * height));
    } catch (const std::bad_alloc&) {
        return std::unexpected(platform::os_error_text(std::make_error_code(std::errc::not_enough_memory)));
    } catch (const std::length_error&) {
        return std::unexpected(platform::os_error_text(std::make_error_code(std::errc::not_enough_memory)));
    }
    buffer = std::move(replacement);
    return {};
}

// Gives `buffer` the new size unless it has it already; the sizes follow only on success.
std::expected<void, std::string> resize_buffer(std::vector<std::uint32_t>& buffer, std::uint32_t& width,
                                               std::uint32_t& height, std::uint32_t new_width,
                                               std::uint32_t new_height) {
    if (auto checked = detail::check_buffer_size(new_width, new_height); !checked) {
        return checked;
    }
    if (new_width == width && new_height == height) {
        return {};
    }
    if (auto replaced = replace_buffer(buffer, new_width, new_height); !replaced) {
        return replaced;
    }
    width = new_width;
    height = new_height;
    return {};
}

// The SDL window surface: on X11 an XRGB8888 image of the window's size, the same
// B, G, R, A words as the buffer, so presenting is a copy of rows.
class SurfacePresenter final : public Presenter {
public:
    explicit SurfacePresenter(std::shared_ptr<Window> window) : window_(std::move(window)) {}

    std::expected<void, std::string> resize(std::uint32_t width, std::uint32_t height) override {
        return resize_buffer(buffer_, width_, height_, width, height);
    }
    std::span<std::uint32_t> pixels() override { return buffer_; }
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }

    std::expected<void, std::string> present() override {
        if (buffer_.empty()) {
            return std::unexpected(std::string("no pixel buffer to present yet"));
        }
        // SDL hands back the same surface until the window's size changes, and a new one of
        // the new size after that.
        SDL_Surface* surface = SDL_GetWindowSurface(window_->sdl());
        if (surface == nullptr) {
            return std::unexpected(std::string(SDL_GetError()));
        }
        // The common part: while the window is being resized the two sizes may differ.
        const int columns = static_cast<int>(std::min<std::int64_t>(width_, surface->w));
        const int rows = static_cast<int>(std::min<std::int64_t>(height_, surface->h));
        if (columns > 0 && rows > 0) {
            if (auto copied = copy_into(*surface, columns, rows); !copied) {
                return copied;
            }
        }
        if (SDL_UpdateWindowSurface(window_->sdl()) != 0) {
            return std::unexpected(std::string(SDL_GetError()));
        }
        return {};
    }

private:
    std::expected<void, std::string> copy_into(SDL_Surface& surface, int columns, int rows) {
        if (SDL_MUSTLOCK(&surface) && SDL_LockSurface(&surface) != 0) {
            return std::unexpected(std::string(SDL_GetError()));
        }
        const std::size_t source_pitch = std::size_t{width_} * 4;
        const auto* source = reinterpret_cast<const std::uint8_t*>(buffer_.data());
        auto* target = static_cast<std::uint8_t*>(surface.pixels);
        std::expected<void, std::string> result;
        const std::uint32_t format = surface.format->format;
        if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
            for (int row = 0; row < rows; ++row) {
                std::memcpy(target + static_cast<std::size_t>(row) * surface.pitch,
                            source + row * source_pitch, static_cast<std::size_t>(columns) * 4);
            }
        } else if (SDL_ConvertPixels(columns, rows, SDL_PIXELFORMAT_RGB888, source,
                                     static_cast<int>(source_pitch), format, target, surface.pitch) != 0) {
            // Another visual (a 16-bit display, say): SDL converts, more slowly.
            result = std::unexpected(std::string(SDL_GetError()));
        }
        if (SDL_MUSTLOCK(&surface)) {
            SDL_UnlockSurface(&surface);
        }
        return result;
    }

    std::shared_ptr<Window> window_;
    std::vector<std::uint32_t> buffer_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

} // namespace

std::expected<std::unique_ptr<Presenter>, std::string>
create_window_presenter(const std::shared_ptr<Window>& window) {
    if (!window) {
        return std::unexpected(std::string("no window to present to"));
    }
#ifdef _WIN32
    // A window of the Windows driver gets the DIB section; SDL's offscreen driver (tests)
    // has no HWND and takes the surface presenter.
    if (void* hwnd = native::hwnd_of(window->sdl())) {
        return detail::create_gdi_presenter(window, hwnd);
    }
#endif
    // Made now, so that a window without a surface is an error of the creation.
    if (SDL_GetWindowSurface(window->sdl()) == nullptr) {
        return std::unexpected(std::string(SDL_GetError()));
    }
    return std::make_unique<SurfacePresenter>(window);
}

std::expected<void, std::string> MemoryPresenter::resize(std::uint32_t width, std::uint32_t height) {
    if (!resize_error_.empty()) {
        return std::unexpected(std::exchange(resize_error_, {}));
    }
    return resize_buffer(buffer_, width_, height_, width, height);
}

std::expected<void, std::string> MemoryPresenter::present() {
    if (!present_error_.empty()) {
        return std::unexpected(std::exchange(present_error_, {}));
    }
    presented_ = buffer_;
    ++present_count_;
    return {};
}

} // namespace qm::ui::toolkit
