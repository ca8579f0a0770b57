// Pieces shared by the presenters; private to the presenter module.
#pragma once

#include "ui/toolkit/system/presenter.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace qm::ui::toolkit::detail {

// A side of 0 or above 2,147,483,647 is refused before any memory is asked for.
std::expected<void, std::string> check_buffer_size(std::uint32_t width, std::uint32_t height);

#ifdef _WIN32
// The top-down DIB section presenter for a window of the Windows driver.
std::expected<std::unique_ptr<Presenter>, std::string>
create_gdi_presenter(const std::shared_ptr<Window>& window, void* hwnd);
#endif

} // namespace qm::ui::toolkit::detail
