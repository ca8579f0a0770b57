#include "platform/files.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

namespace {
using namespace qm::platform;

TEST(OsErrorText, NamesTheCodeAfterTheDescription) {
#ifdef _WIN32
    const std::error_code not_found(2, std::system_category()); // ERROR_FILE_NOT_FOUND
#else
    const std::error_code not_found(ENOENT, std::system_category());
#endif
    const std::string text = os_error_text(not_found);
    EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
    EXPECT_GT(text.size(), std::string(" (os error 2)").size());
}

TEST(OsErrorText, AnErrnoValueKeepsTheRuntimeDescription) {
    // On Windows errno 13 and Win32 error 13 mean different things.
    const std::error_code denied(EACCES, std::generic_category());
    EXPECT_EQ(os_error_text(denied), std::generic_category().message(EACCES) + " (os error 13)");
}

TEST(ReplaceFile, ReplacesAnExistingTargetAndReportsFailures) {
    qm::test::Sandbox sandbox;
    const auto from = sandbox.write("new.tmp", "new");
    const auto to = sandbox.write("data.win", "old");
    ASSERT_TRUE(replace_file(from, to));
    EXPECT_EQ(qm::test::read_file(to), "new");
    EXPECT_FALSE(std::filesystem::exists(from));

    // A missing source is error 2 on both systems (ENOENT, ERROR_FILE_NOT_FOUND).
    const auto missing = replace_file(sandbox / "absent", to);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(os_error_text(missing.error()).ends_with(" (os error 2)")) << os_error_text(missing.error());
    EXPECT_EQ(qm::test::read_file(to), "new");
}

} // namespace
