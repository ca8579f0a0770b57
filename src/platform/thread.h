// Starting detached threads with a chosen stack size.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <system_error>

namespace qm::platform {

// Starts `body` on a new detached thread whose stack holds `stack_bytes`. Nothing
// can wait for or join the thread. On failure the body is not run.
std::expected<void, std::error_code> start_detached_thread(std::function<void()> body,
                                                           std::size_t stack_bytes);

} // namespace qm::platform
