/*
 * Checks the two lookup tables the renderer builds and the cosine-shift setting that feeds the
 * specularity table. The tables are compared byte for byte with a Python script's output and then
 * spot-checked for size and values. The setting is read in child processes, so each case starts
 * with its own environment and nothing cached.
 */
#include "render/scene_batches.hpp"

#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace scene_tables_test {

using namespace tlm::render;

// Each byte becomes two lowercase hex digits, the form the script prints; the three-char buffer
// holds the two digits and the terminator.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out;
}

TEST(SceneTables, MatchAPythonRecomputationInSinglePrecision) {
    for (const float shift : {0.0f, 0.4f, -0.3f, 1.0f}) {
        SCOPED_TRACE(shift);
        // The script takes the shift as its only argument and prints two lines: the specularity
        // table for that shift, then the lightmap weights table.
        const auto result = tlm::test::runChild(
            {"/usr/bin/python3", std::string(TLM_SOURCE_DIR) + "/tests/render/scene_tables_check.py", std::to_string(shift)});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::istringstream lines(result.out);
        std::string specularity, weights;
        std::getline(lines, specularity);
        std::getline(lines, weights);
        EXPECT_EQ(hex(specularityTable(shift)), specularity);
        EXPECT_EQ(hex(lightmapWeightsTable()), weights);
    }
}

TEST(SceneTables, CosineShiftIsClampedAndReadOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // each child is a fresh process
    // Each pair is the variable's value and the shift it must give: 7 clamps to 1, -3 to -1, 0.25
    // passes through, and unset gives 0.
    const std::vector<std::pair<const char*, int>> cases = {{"7", 1}, {"-3", -1}, {"0.25", 2}, {nullptr, 0}};
    for (const auto& [value, code] : cases) {
        SCOPED_TRACE(value ? value : "unset");
        // The child maps the shift to an exit code: 0.25 exits 2 and whole values exit value plus
        // 3, so 1 exits 4 and 0 exits 3. Changing the variable and reading again must return the
        // first value, or the child exits 9.
        EXPECT_EXIT(
            {
                if (value)
                    setenv("TLM_COS_SHIFT", value, 1);
                else
                    unsetenv("TLM_COS_SHIFT");
                const float shift = cosinePowerShiftDvar();
                setenv("TLM_COS_SHIFT", "0.5", 1);
                if (cosinePowerShiftDvar() != shift)
                    std::exit(9);
                std::exit(shift == 0.25f ? 2 : int(shift) + 3);
            },
            testing::ExitedWithCode(code == 2 ? 2 : code + 3), "");
    }
}

TEST(SceneTables, SpecularityColumns) {
    const std::vector<uint8_t> table = specularityTable(0.0f);
    ASSERT_EQ(table.size(), 32u * 256);
    // Rows step by 17, so sixteen rows cover 0 to 255. Column 31 raises x to the 30th power,
    // scales it to a byte and rounds it in single precision.
    for (int r = 0; r < 256; r += 17) {
        const double x = float(r) * 0.003921569f;
        EXPECT_EQ(table[size_t(31 + 32 * r)], uint8_t(std::nearbyint(float(std::pow(x, 30.0) * 255.0)))) << r;
    }
    // Column 0 without a shift: theta 180, cos(45 degrees) to the power p gives 0.1.
    const double p = -2.3025850929940455 / std::log(std::cos(M_PI / 4));
    EXPECT_EQ(table[size_t(0 + 32 * 128)], uint8_t(std::nearbyint(float(std::pow(double(128 * 0.003921569f), p) * 255.0))));
    EXPECT_EQ(table[size_t(0 + 32 * 255)], 255);
    EXPECT_EQ(table[0], 0);
}

TEST(SceneTables, WeightsSumToOneAcrossTheDisc) {
    const std::vector<uint8_t> table = lightmapWeightsTable();
    ASSERT_EQ(table.size(), 32u * 32 * 4);
    for (size_t texel = 0; texel < 32 * 32; ++texel) {
        const int sum = table[4 * texel] + table[4 * texel + 1] + table[4 * texel + 2] + table[4 * texel + 3];
        EXPECT_GE(sum, 251) << texel;  // each of the four channels truncates
        EXPECT_LE(sum, 255) << texel;
    }
}

}  // namespace scene_tables_test
