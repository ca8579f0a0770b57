// Starting programs: arguments arrive one by one, unchanged, and failures are values.
#include "platform/process.h"

#include "platform/text.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
namespace fs = std::filesystem;
using qm::test::Sandbox;

#ifndef _WIN32
// An absolute path, so starting the shell does not depend on PATH, which some tests replace.
const fs::path shell = "/bin/sh";

TEST(RunProcess, PassesEachArgumentUnchangedAndReturnsOutputAndExitCode) {
    // Each of these would change or vanish if the arguments were joined into one command line,
    // split at spaces or expanded by a shell on the way.
    const std::vector<std::string> tricky = {"two words",  "",   "\"quoted\"", "$HOME",
                                             "; rm -rf /", "-n", "é\\n"};
    // After -c and the script, "sh" fills $0, so the tricky arguments start at $1 and "$@" holds
    // exactly them. printf repeats its format for each one, and the brackets make an empty
    // argument visible as "[]". The exit code 3 cannot be mistaken for plain success.
    std::vector<std::string> arguments = {"-c", "printf '[%s]' \"$@\"; exit 3", "sh"};
    arguments.insert(arguments.end(), tricky.begin(), tricky.end());
    const auto result = qm::platform::run_process(shell, arguments);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exit_code, 3);
    EXPECT_EQ(result->standard_output, "[two words][][\"quoted\"][$HOME][; rm -rf /][-n][é\\n]");
}

TEST(RunProcess, MissingProgramIsAnError) {
    Sandbox sandbox;
    EXPECT_FALSE(qm::platform::run_process(sandbox / "absent", {}));
    // A name without a slash is searched in PATH, which now leads to the sandbox folder alone,
    // where no such program exists.
    qm::test::ScopedEnv path("PATH", qm::platform::path_to_utf8(sandbox.root()));
    EXPECT_FALSE(qm::platform::run_process("no-such-program", {}));
}

TEST(StartProcess, RunsInTheWorkingFolderWithoutWaiting) {
    Sandbox sandbox;
    const fs::path folder = sandbox.make_dir("dossier de jeu");
    // The shell writes under another name and then renames, so the loop below cannot find
    // where.txt before its content is complete.
    ASSERT_TRUE(
        qm::platform::start_process(shell, {"-c", "pwd > where.part && mv where.part where.txt"}, folder));
    // start_process does not wait for the program, so the test polls, for at most 500 * 10 ms = 5
    // s of sleep.
    for (int i = 0; i < 500 && !fs::exists(folder / "where.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(qm::test::read_file(folder / "where.txt"), qm::platform::path_to_utf8(folder) + "\n");

    // Although nobody waits for the program, a missing working folder and a missing program must
    // both show in the return value.
    EXPECT_FALSE(qm::platform::start_process(shell, {"-c", "true"}, sandbox / "missing folder"));
    EXPECT_FALSE(qm::platform::start_process(sandbox / "absent", {}));
}

TEST(FindProgram, SearchesPathForExecutableFiles) {
    Sandbox sandbox;
    const fs::path first = sandbox.write("first/tool", "#!/bin/sh\n");
    const fs::path second = sandbox.write("second/tool", "#!/bin/sh\n");
    // Gives the second file the execute permission that the first one lacks.
    fs::permissions(second, fs::perms::owner_all);
    sandbox.make_dir("third/tool");
    // The order matters: the folder and the file that cannot be run come before the right match,
    // so a search that took the first matching name would return the wrong one.
    qm::test::ScopedEnv path("PATH", qm::platform::path_to_utf8(sandbox / "third") + ":" +
                                         qm::platform::path_to_utf8(sandbox / "first") + ":" +
                                         qm::platform::path_to_utf8(sandbox / "second"));
    // A folder and a file that cannot be run are passed over.
    EXPECT_EQ(qm::platform::find_program("tool"), second);
    EXPECT_FALSE(qm::platform::find_program("other"));
    // A name that contains a slash is checked directly instead of being searched in PATH, and it
    // still needs the execute permission.
    EXPECT_EQ(qm::platform::find_program(qm::platform::path_to_utf8(second)), second);
    EXPECT_FALSE(qm::platform::find_program(qm::platform::path_to_utf8(first)));
}
#endif

} // namespace
