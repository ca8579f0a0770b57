/*
 * Runs a callable on a Win32 thread that nobody joins. Ownership of the heap copy passes to
 * run_body only once CreateThread succeeds; on failure, owned still deletes it.
 */
#include "platform/thread.h"

#include <windows.h>

#include <memory>

namespace qm::platform {
namespace {

DWORD WINAPI run_body(void* argument) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return 0;
}

} // namespace

std::expected<void, std::error_code> start_detached_thread(std::function<void()> body,
                                                           std::size_t stack_bytes) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    // The flag makes stack_bytes the reserved size; without it, it would be the initially
    // committed size.
    HANDLE thread =
        CreateThread(nullptr, stack_bytes, run_body, owned.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr)
        return std::unexpected(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    owned.release(); // the thread owns the body now
    // Closing the handle does not stop the thread.
    CloseHandle(thread);
    return {};
}

} // namespace qm::platform
