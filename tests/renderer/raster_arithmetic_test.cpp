// The float-to-integer rules: truncation toward zero, saturation, NaN to 0, and floor.
#include "renderer/raster_arithmetic.h"

#include <gtest/gtest.h>

#include <limits>

namespace qm::renderer {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
constexpr auto i32_max = std::numeric_limits<std::int32_t>::max();
constexpr auto i32_min = std::numeric_limits<std::int32_t>::min();
constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();

TEST(FloatToInteger, TruncatesSaturatesAndZeroesNaN) {
    // The floor column differs from the truncating i32 column only for negative fractions: -1.5
    // truncates to -1 but floors to -2.
    struct Case {
        float value;
        std::int64_t i64;
        std::int32_t i32;
        std::uint64_t u64;
        std::int32_t floor32;
    };
    // The limits are powers of two because a float holds them exactly; 2147483647 has no float of
    // its own. 2^31 is one past i32_max and saturates there, while 2^63 saturates as i64 but still
    // fits u64.
    const Case cases[] = {
        {0.0f, 0, 0, 0, 0},
        {-0.0f, 0, 0, 0, 0},
        {2.5f, 2, 2, 2, 2},
        {-0.5f, 0, 0, 0, -1},
        {-1.5f, -1, -1, 0, -2},
        {-2.0f, -2, -2, 0, -2},
        {nan, 0, 0, 0, 0},
        {inf, i64_max, i32_max, u64_max, i32_max},
        {-inf, i64_min, i32_min, 0, i32_min},
        {1e30f, i64_max, i32_max, u64_max, i32_max},
        {-1e30f, i64_min, i32_min, 0, i32_min},
        {2147483648.0f, 2147483648, i32_max, 2147483648u, i32_max},
        {-2147483648.0f, -2147483648, i32_min, 0, i32_min},
        {9223372036854775808.0f, i64_max, i32_max, 9223372036854775808u, i32_max},
        {-9223372036854775808.0f, i64_min, i32_min, 0, i32_min},
        {18446744073709551616.0f, i64_max, i32_max, u64_max, i32_max},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trunc_to_i64(c.value), c.i64) << c.value;
        EXPECT_EQ(trunc_to_i32(c.value), c.i32) << c.value;
        EXPECT_EQ(trunc_to_u64(c.value), c.u64) << c.value;
        EXPECT_EQ(floor_to_i32(c.value), c.floor32) << c.value;
    }
}

TEST(ColorRule, ClampsScalesRoundsAndZeroesNaN) {
    const ColorLanes lanes{-0.25f, 0.5f, 1.0f / 255.0f, nan};
    // The first lane is the lowest byte. 0.5 gives 0.5 * 255 + 0.5 = 128, or 0x80, and 1/255 gives
    // 1; the negative lane and NaN give 0.
    EXPECT_EQ(units_to_color(lanes), 0x00018000u);
    // 0.998 * 255 + 0.5 is 254.99, which truncates to 0xFE.
    EXPECT_EQ(units_to_color(ColorLanes{2.0f, inf, -inf, 0.998f}), 0xFE00FFFFu);
}

TEST(NanIgnoringMinMax, TakeTheNumberWhenOneSideIsNaN) {
    // Both argument orders are tested because a plain comparison with NaN is false, so a simple a
    // < b ? a : b would return NaN for one order only.
    EXPECT_EQ(nan_min(nan, 3.0f), 3.0f);
    EXPECT_EQ(nan_min(3.0f, nan), 3.0f);
    EXPECT_EQ(nan_max(nan, -3.0f), -3.0f);
    EXPECT_EQ(nan_max(-3.0f, nan), -3.0f);
    EXPECT_EQ(nan_min(1.0f, -2.0f), -2.0f);
    EXPECT_EQ(nan_max(1.0f, -2.0f), 1.0f);
    // NaN is unequal even to itself, so this inequality shows that two NaNs give NaN and not a
    // number.
    EXPECT_NE(nan_min(nan, nan), nan_min(nan, nan));
}

} // namespace
} // namespace qm::renderer
