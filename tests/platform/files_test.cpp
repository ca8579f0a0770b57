#include "platform/files.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

namespace {
using namespace qm::platform;

TEST(OsErrorText, NamesTheCodeAfterTheDescription) {
#ifdef _WIN32
    const std::error_code error(2, std::system_category());
#else
    const std::error_code error(ENOENT, std::system_category());
#endif
    const std::string text = os_error_text(error);
    EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
    EXPECT_GT(text.size(), std::string(" (os error 2)").size());
}

TEST(ReplaceFile, ReplacesAnExistingTargetAndReportsFailures) {
    qm::test::Sandbox sandbox;
    const auto from = sandbox.write("new.tmp", "new");
    const auto to = sandbox.write("data.win", "old");
    ASSERT_TRUE(replace_file(from, to));
    EXPECT_EQ(qm::test::read_file(to), "new");
    EXPECT_FALSE(std::filesystem::exists(from));

    const auto missing = replace_file(sandbox / "absent", to);
    ASSERT_FALSE(missing);
    EXPECT_EQ(qm::test::read_file(to), "new");
}

} // namespace
