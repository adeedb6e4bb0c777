/*
 * Unit tests for the legacy channel conversion in the effect parser. Blocks such as size, alpha
 * and rgb that use start, end, parms and flags lines are turned into curves of (time, value…) rows
 * plus a two-number scale. curveOf parses a one-element effect and returns one named curve. The
 * random flag draws from a shared generator, so those tests fix its state with SeedGuard. Plain
 * curve blocks and rgbrand keep the rows they were given.
 */
#include "assets/efx.hpp"
#include "assets/efx_legacy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using tlm::assets::EfxEffect;
using tlm::assets::EfxGraph;
using tlm::assets::fxGeneratorSeed;
using tlm::assets::parseEfx;

namespace {

using Rows = std::vector<std::vector<float>>;

// The curve `name` of an element whose lines are `lines`.
EfxGraph curveOf(const std::string& lines, const std::string& name) {
    // A missing curve is reported and an empty graph returned, so callers' checks fail instead of
    // throwing from at().
    EfxEffect effect = parseEfx("Cloud\n{\n" + lines + "\n}\n");
    EXPECT_EQ(effect.elements.size(), 1u);
    const auto& graphs = effect.elements.at(0).graphs;
    EXPECT_TRUE(graphs.count(name)) << name;
    return graphs.count(name) ? graphs.at(name) : EfxGraph{};
}

// Restores the shared generator state after a test that draws from it.
class SeedGuard {
public:
    // The current state is read before it is overwritten, so the destructor puts back whatever
    // state the test started with.
    explicit SeedGuard(uint32_t seed) : saved_(*fxGeneratorSeed()) { *fxGeneratorSeed() = seed; }
    ~SeedGuard() { *fxGeneratorSeed() = saved_; }

private:
    uint32_t saved_;
};

// The first column of each row, the curve's times.
std::vector<float> times(const EfxGraph& graph) {
    std::vector<float> out;
    for (const auto& row : graph.rows) out.push_back(row.at(0));
    return out;
}

}  // namespace

TEST(EfxLegacy, LinearSizeChannel) {
    // Start and end with only the linear flag give two rows, at times 0 and 1; columns counts the
    // value columns after the time.
    EfxGraph graph = curveOf("size\n{\nstart 8 4\nend 0\nflags linear\n}", "size");
    EXPECT_EQ(graph.columns, 1);
    EXPECT_FLOAT_EQ(graph.scale[0], 6);
    EXPECT_FLOAT_EQ(graph.scale[1], 10);
    ASSERT_EQ(graph.rows.size(), 2u);
    EXPECT_EQ(graph.rows[0], (std::vector<float>{0, 0.75f}));
    EXPECT_EQ(graph.rows[1], (std::vector<float>{1, 0}));
}

TEST(EfxLegacy, PlainCurvesAreNotLegacy) {
    // Bare start, parms and end lines and a thickness line leave the written curve in place, with
    // a row at time 1 (value 4 here) appended and scale 2 3 kept.
    EfxGraph graph = curveOf("size\n{\nscale 2 3\ncurve\n[\n0 4\n0.5 8\n]\nstart\nparms\nend\nthickness 4\n}", "size");
    EXPECT_EQ(graph.rows, (Rows{{0, 4}, {0.5f, 8}, {1, 4}}));
    EXPECT_EQ(graph.scale, (std::array<float, 2>{2, 3}));
    // three or six values on an "rgb" start line; four or five change nothing
    for (const char* start : {"start 1 2 3 4", "start 1 2 3 4 5"}) {
        EfxGraph rgb = curveOf(std::string("rgb\n{\n") + start + "\ncurve\n[\n0 1 1 1\n1 0 0 0\n]\n}", "rgb");
        EXPECT_EQ(rgb.rows, (Rows{{0, 1, 1, 1}, {1, 0, 0, 0}})) << start;
        EXPECT_EQ(rgb.scale, (std::array<float, 2>{1, 1})) << start;
    }
}

TEST(EfxLegacy, ShapesAndBases) {
    struct Case {
        const char* what;
        std::string lines;
        std::string name;
        std::array<float, 2> scale;
        Rows rows;  // checked when not empty
        size_t rowCount;
    };
    // Keywords ignore case ("FLAGS Random LINEAR"), and the singular forms flag and parm are
    // accepted. Worked knee: parameter 50 over base 4/3 is 37.5, and divided by 100 gives 0.375; a
    // single parm 100 gives 0.75.
    const Case cases[] = {
        {"alpha with no shape flags: sixteen rows of the start", "alpha\n{\nstart 0.5 1\nend 0\n}", "alpha",
         {0.75f, 1.25f}, {}, 16},
        {"nonlinear: the knee at (parameter / base) / 100", "size\n{\nflags nonlinear random\nparms 50\n}",
         "size", {1.3333334f, 1.3333334f}, {{0, 0.75f}, {0.375f, 0.75f}, {1, 0.75f}}, 3},
        {"linear with random stays two rows", "size\n{\nstart 4\nend 8\nFLAGS Random LINEAR\n}", "size",
         {32.0f / 3.0f, 32.0f / 3.0f}, {{0, 0.375f}, {1, 0.75f}}, 2},
        {"rgb components, six values unsorted", "rgb\n{\nstart 1 0 0 0 1 0\nend 0.5 0.5 0.5\nflag linear\n}", "rgb",
         {1.5f, 0.5f}, {{0, 0.5f, 0.5f, 0}, {1, 0.5f, 0.5f, 0.5f}}, 2},
        {"parms with one value twice", "size\n{\nparm 100\nflags nonlinear\n}", "size",
         {1.3333334f, 1.3333334f}, {{0, 0.75f}, {0.75f, 0.75f}, {1, 0.75f}}, 3},
        {"flags after the fourth word are ignored", "size\n{\nstart 3\nflags x y z wave linear\n}", "size",
         {4, 4}, {}, 16},
    };
    for (const auto& c : cases) {
        EfxGraph graph = curveOf(c.lines, c.name);
        EXPECT_FLOAT_EQ(graph.scale[0], c.scale[0]) << c.what;
        EXPECT_FLOAT_EQ(graph.scale[1], c.scale[1]) << c.what;
        ASSERT_EQ(graph.rows.size(), c.rowCount) << c.what;
        for (size_t r = 0; r < c.rows.size(); ++r) {
            ASSERT_EQ(graph.rows[r].size(), c.rows[r].size()) << c.what;
            for (size_t k = 0; k < c.rows[r].size(); ++k) {
                EXPECT_FLOAT_EQ(graph.rows[r][k], c.rows[r][k]) << c.what << " row " << r << " value " << k;
            }
        }
    }
    // Without shape flags the sixteen rows sit at times i / 15 and all carry the same value.
    EfxGraph flat = curveOf("alpha\n{\nstart 0.5 1\nend 0\n}", "alpha");
    for (size_t i = 0; i < flat.rows.size(); ++i) {
        EXPECT_NEAR(flat.rows[i].at(0), i / 15.0, 1e-6);
        EXPECT_EQ(flat.rows[i].at(1), 0.75f);
    }
    // Only the first four words of the flags line count, so wave and linear are dropped and the
    // value stays constant.
    EfxGraph ignored = curveOf("size\n{\nstart 3\nflags x y z wave linear\n}", "size");
    for (const auto& row : ignored.rows) EXPECT_FLOAT_EQ(row.at(1), 0.75f);
}

TEST(EfxLegacy, WaveRunsFromZeroToExactlyOne) {
    // Without a life line the wave has no frequency, so every row is the start value times cos 0.
    EfxGraph still = curveOf("size\n{\nstart 4\nend 0\nflags wave\n}", "size");
    ASSERT_EQ(still.rows.size(), 16u);
    EXPECT_EQ(still.rows.front().at(0), 0.0f);
    EXPECT_EQ(still.rows.back().at(0), 1.0f);
    for (const auto& row : still.rows) EXPECT_FLOAT_EQ(row.at(1), 0.75f);  // no life: cos 0

    // life 800 to 1200: mid life 1000; base 16/3, parameter 3/16
    EfxGraph wave = curveOf("life 800 1200\nsize\n{\nstart 4\nend 0\nflags wave\n}", "size");
    ASSERT_EQ(wave.rows.size(), 16u);
    for (const auto& row : wave.rows) {
        double t = row.at(0);
        EXPECT_NEAR(row.at(1), 0.75 * std::cos(1000.0 * 0.1875 * 0.003141593 * t), 1e-5) << t;
    }
}

TEST(EfxLegacy, ClampAndNonlinearWeights) {
    // start 3 end 1: base 4, S 0.75, E 0.25; parameter 50 / 4, knee 0.125
    struct Case {
        const char* flags;
        double (*weight)(double t);
    };
    const Case cases[] = {
        {"clamp", [](double t) { return t < 0.125 ? (0.125 - t) / 0.125 : 0.0; }},
        {"clamp linear", [](double t) { return ((1 - t) + (t < 0.125 ? (0.125 - t) / 0.125 : 0.0)) * 0.5; }},
        {"nonlinear linear", [](double t) { return ((1 - t) + (t > 0.125 ? 1 - (t - 0.125) / 0.875 : 1)) * 0.5; }},
        {"", [](double) { return 1.0; }},
    };
    // Traced for "clamp": at t = 0 the weight is 1, giving the start value 0.75, and it falls to 0
    // at the knee 0.125, giving the end value 0.25 from there on. With no flags the weight stays
    // 1, a constant 0.75.
    for (const auto& c : cases) {
        EfxGraph graph =
            curveOf(std::string("size\n{\nstart 3\nend 1\nparms 25 75\nflags ") + c.flags + "\n}", "size");
        ASSERT_EQ(graph.rows.size(), 16u) << c.flags;
        for (const auto& row : graph.rows) {
            double w = c.weight(row.at(0));
            EXPECT_NEAR(row.at(1), (1 - w) * 0.25 + w * 0.75, 1e-5) << c.flags << " at " << row.at(0);
        }
    }
}

TEST(EfxLegacy, NegativeValuesBecomeZero) {
    // Negative start and end values clamp every row to 0, and the scale becomes 1.
    EfxGraph graph = curveOf("size\n{\nstart -4\nend -8\nflags wave\n}", "size");
    ASSERT_EQ(graph.rows.size(), 16u);
    for (const auto& row : graph.rows) EXPECT_EQ(row.at(1), 0.0f);
    EXPECT_FLOAT_EQ(graph.scale[0], 1);
}

TEST(EfxLegacy, RandomDrawsFromTheSharedGenerator) {
    SeedGuard guard(0x89ABCDEF);
    // the first draws from the initial state: 14289, 8079, 4474, 24230, 4947, 29136
    EfxGraph single = curveOf("size\n{\nstart 4\nflags random\n}", "size");
    ASSERT_EQ(single.rows.size(), 16u);
    // Each random value is a draw divided by 32768, times the start value.
    EXPECT_FLOAT_EQ(single.rows[0].at(1), 0.75f * 14289 / 32768);
    EXPECT_FLOAT_EQ(single.rows[1].at(1), 0.75f * 8079 / 32768);

    *fxGeneratorSeed() = 0x89ABCDEF;
    // For rgb each row takes three draws, one per component, so 16 rows use 48. Parsing again
    // continues from the new state and yields different rows.
    EfxGraph rgb = curveOf("rgb\n{\nstart 1 1 1\nflags random\n}", "rgb");
    ASSERT_EQ(rgb.rows.size(), 16u);
    float s = 1.0f / 1.3333334f;
    EXPECT_FLOAT_EQ(rgb.rows[0].at(1), s * 14289 / 32768);
    EXPECT_FLOAT_EQ(rgb.rows[0].at(2), s * 8079 / 32768);
    EXPECT_FLOAT_EQ(rgb.rows[0].at(3), s * 4474 / 32768);
    EXPECT_FLOAT_EQ(rgb.rows[1].at(1), s * 24230 / 32768);
    EXPECT_EQ(*fxGeneratorSeed(), 0xC41C7FDFu);  // the state after 48 draws

    EfxGraph again = curveOf("rgb\n{\nstart 1 1 1\nflags random\n}", "rgb");
    EXPECT_NE(again.rows, rgb.rows);
}

TEST(EfxLegacy, RgbrandKeepsItsParsedCurve) {
    SeedGuard guard(1);
    // rgbrand is not converted: with no curve its rows stay empty, and the random flag draws
    // nothing, leaving the seed at 1; a curve it has is kept.
    EfxGraph empty = curveOf("rgbrand\n{\nstart 1 0 0\nend 0 0 1\nflags random\n}", "rgbrand");
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_EQ(empty.scale, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(*fxGeneratorSeed(), 1u);
    EfxGraph rows = curveOf("rgbrand\n{\nstart 1 0 0\ncurve\n[\n0 1 0 0\n1 0 0 1\n]\n}", "rgbrand");
    EXPECT_EQ(rows.rows, (Rows{{0, 1, 0, 0}, {1, 0, 0, 1}}));
}

TEST(EfxLegacy, ChannelsReplaceTheirBlocksCurve) {
    // A legacy start line replaces the size block's own curve and scale. The one-row alpha curve
    // gains a row at time 1 with the same value.
    EfxEffect effect = parseEfx(
        "Cloud\n{\nsize\n{\ncurve\n[\n0 9\n1 9\n]\nscale 5\nstart 2\nflags linear\n}\nalpha\n{\ncurve\n[\n0 1\n]\n}\n}\n");
    const auto& graphs = effect.elements.at(0).graphs;
    EXPECT_EQ(graphs.at("size").rows, (Rows{{0, 0.75f}, {1, 0.375f}}));
    EXPECT_FLOAT_EQ(graphs.at("size").scale[0], 2.6666667f);
    EXPECT_EQ(graphs.at("alpha").rows, (Rows{{0, 1}, {1, 1}}));
    EXPECT_EQ(times(graphs.at("size")), (std::vector<float>{0, 1}));
}
