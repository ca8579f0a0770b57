/*
 * Moves a job's outcome into the shared record: a failed job's count, screen, message and busy
 * flag change under one lock, so that no reader sees half a report.
 */
#include "engine/shared_state.h"

namespace qm::engine {

std::atomic<std::uint64_t> job_counter{0};

SharedHandle::SharedHandle(SharedState initial) : cell_(std::make_shared<Cell>(std::move(initial))) {}

void SharedState::begin_game_writes(GameId game) {
    job_game = game;
    ++files_generation[game];
}

void SharedState::end_game_writes() {
    // With no running job nothing is counted, and the reset keeps a second report from counting
    // again: a count of 4 is 5 after the start and 6 after the report.
    if (job_game)
        ++files_generation[*job_game];
    job_game.reset();
}

void SharedState::fail(const SharedHandle& handle, std::string message) {
    auto state = handle.lock();
    state->end_game_writes();
    state->screen = Screen::Report;
    state->error_text = std::move(message);
    state->busy = false;
}

void SharedState::fail(const SharedHandle& handle, const char* fixed_message) {
    fail(handle, std::string(fixed_message));
}

void set_progress(const SharedHandle& handle, std::string_view status, float progress) {
    auto state = handle.lock();
    state->status_text = status;
    state->progress = progress;
}

std::string pack_version(const SharedState& state, GameId game) {
    return expected_version(state.manifest ? &*state.manifest : nullptr, game);
}

} // namespace qm::engine
