/*
 * Checks that environment variables and the current folder come through the platform layer as
 * UTF-8 text or paths. The tests change state that belongs to the whole process, mostly through
 * scoped helpers that put it back on destruction, and then read it with the functions under test.
 * Because they share one variable name, they cannot run side by side in one process.
 */
#include "platform/environment.h"
#include "platform/text.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
using namespace qm::platform;
using qm::test::ScopedEnv;
namespace fs = std::filesystem;

// The Windows branch further down spells this name again as a wide literal, so both must change
// together.
const char* const variable = "QM_ENVIRONMENT_TEST";

TEST(GetEnv, ValuesComeBackAsUtf8) {
    // The longest value is larger than the first buffer that the Windows side offers.
    const std::string cases[] = {"", "C:\\Users\\Joueur",
                                 "T\xC3\xA9l\xC3\xA9"
                                 "chargements \xE6\x97\xA5\xF0\x9F\x98\x80",
                                 std::string(5000, 'x')};
    for (const std::string& value : cases) {
        ScopedEnv set(variable, value);
        EXPECT_EQ(get_env(variable), value);
        EXPECT_EQ(get_env_path(variable), path_from_utf8(value));
    }
    // The loop has shown that an empty value is present; a removed variable must read as nullopt
    // instead.
    ScopedEnv unset(variable, std::nullopt);
    EXPECT_EQ(get_env(variable), std::nullopt);
    EXPECT_EQ(get_env_path(variable), std::nullopt);
}

TEST(GetEnv, AValueThatIsNotUnicodeCountsAsUnset) {
#ifdef _WIN32
    // 0xD800 opens a surrogate pair, but 'b' cannot close it. The final 0 ends the string for the
    // API.
    const wchar_t unpaired[] = {L'a', wchar_t(0xD800), L'b', 0};
    ASSERT_TRUE(SetEnvironmentVariableW(L"QM_ENVIRONMENT_TEST", unpaired));
    EXPECT_EQ(get_env_native(variable), std::wstring(unpaired));
#else
    // 0xFF occurs nowhere in UTF-8. The literal is split because "\xFFb" would be read as one
    // longer hex escape.
    ScopedEnv set(variable, std::string("a\xFF"
                                        "b"));
    EXPECT_EQ(get_env_native(variable), "a\xFF"
                                        "b");
#endif
    EXPECT_EQ(get_env(variable), std::nullopt);
    EXPECT_EQ(get_env_path(variable), std::nullopt);
}

TEST(ScopedEnv, PutsBackTheOldValueOrRemovesTheVariable) {
    const std::string accented = "D\xC3\xA9j\xC3\xA0";
    {
        ScopedEnv outer(variable, accented);
        {
            ScopedEnv inner(variable, std::nullopt);
            EXPECT_EQ(get_env(variable), std::nullopt);
        }
        EXPECT_EQ(get_env(variable), accented);
        {
            ScopedEnv inner(variable, "");
            EXPECT_EQ(get_env(variable), "");
        }
        EXPECT_EQ(get_env(variable), accented);
    }
    EXPECT_EQ(get_env(variable), std::nullopt);
}

TEST(CurrentDir, FollowsTheCurrentFolder) {
    qm::test::Sandbox sandbox;
    const fs::path folder = sandbox.make_dir("d\xC3\xA9p\xC3\xB4t");
    qm::test::ScopedCurrentDir here(folder);
    const auto current = current_dir();
    ASSERT_TRUE(current);
    // Compares the folders themselves, since the system may report another spelling, for instance
    // with symbolic links resolved.
    EXPECT_TRUE(fs::equivalent(*current, folder));
}

} // namespace
