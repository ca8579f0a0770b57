// Helpers for the benchmarks that compare our code with command-line tools.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace qm::bench {

// Runs a program found on PATH with `arguments` (no shell), waits for it, and
// returns its exit status, or -1 when it could not be started.
int run_program(const std::vector<std::string>& arguments);

// The best of `runs` wall-clock times of `work`, in seconds.
template <typename Work>
double best_seconds(int runs, Work work) {
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

} // namespace qm::bench
