/*
 * Runs a callable on a detached POSIX thread. The callable moves to the heap so that it outlives
 * the starting call, and run_body deletes it after running it.
 */
#include "platform/thread.h"

#include <memory>
#include <pthread.h>

namespace qm::platform {
namespace {

void* run_body(void* argument) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return nullptr;
}

} // namespace

std::expected<void, std::error_code> start_detached_thread(std::function<void()> body,
                                                           std::size_t stack_bytes) {
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0)
        return std::unexpected(std::error_code(error, std::system_category()));
    // The pthread calls return their error number, so the first failure stays in error and skips
    // the later steps.
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    if (error == 0)
        error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t thread;
    if (error == 0)
        error = pthread_create(&thread, &attributes, run_body, owned.get());
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return std::unexpected(std::error_code(error, std::system_category()));
    // The thread may already have deleted the body; release only forgets the pointer.
    owned.release(); // the thread owns the body now
    return {};
}

} // namespace qm::platform
