/*
 * Spawns a child from an argument list whose first entry names the program, blocks until it ends,
 * and reports a failed start, a failed wait and death by signal alike as -1.
 */
#include "bench_process.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace qm::bench {

int run_program(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace qm::bench
