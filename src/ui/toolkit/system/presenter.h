// Presentation of the frame's 32-bit pixel buffer (blue, green, red, alpha words, rows from the
// top) to the window. On Windows a top-down DIB section in a memory device context, copied with
// BitBlt and validated; on Linux the SDL window surface; in tests a buffer kept in memory.
#pragma once

#include "ui/toolkit/system/window.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qm::ui::toolkit {

class Presenter {
public:
    virtual ~Presenter() = default;
    // Gives the buffer that size, reusing it when the size is unchanged. A side above
    // 2,147,483,647 or a buffer the system refuses is an error; the old buffer is then kept.
    virtual std::expected<void, std::string> resize(std::uint32_t width, std::uint32_t height) = 0;
    virtual std::span<std::uint32_t> pixels() = 0;
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    // Copies the whole buffer to the window at (0, 0) and marks the client area painted.
    virtual std::expected<void, std::string> present() = 0;
};

// The system presenter for the window: GDI on Windows, the SDL window surface elsewhere.
std::expected<std::unique_ptr<Presenter>, std::string>
create_window_presenter(const std::shared_ptr<Window>& window);

// Keeps the buffer in memory; `presented()` is a copy of the buffer at the last present().
class MemoryPresenter final : public Presenter {
public:
    std::expected<void, std::string> resize(std::uint32_t width, std::uint32_t height) override;
    std::span<std::uint32_t> pixels() override { return buffer_; }
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    std::expected<void, std::string> present() override;

    const std::vector<std::uint32_t>& presented() const { return presented_; }
    std::uint64_t present_count() const { return present_count_; }
    // Makes the next resize or present fail with the given text (for the runner's tests).
    void fail_next_resize(std::string error) { resize_error_ = std::move(error); }
    void fail_next_present(std::string error) { present_error_ = std::move(error); }

private:
    std::vector<std::uint32_t> buffer_;
    std::vector<std::uint32_t> presented_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint64_t present_count_ = 0;
    std::string resize_error_;
    std::string present_error_;
};

} // namespace qm::ui::toolkit
