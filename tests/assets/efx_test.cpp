/*
 * Tests the text parser for effect files and the graph math on its curves. parseEfx turns text
 * into elements that carry lower-cased keyword word lists, list blocks and named curve blocks. The
 * tests compare a flattened shape of each element, exact error messages, flag bit masks and their
 * cache, numeric conversion, and curve rows with their scale. Local helpers reduce an element to
 * comparable fields, capture a thrown message, and fetch one named graph while failing softly.
 * Sampling and integrals are checked on hand-built EfxGraph rows, with no parsing involved.
 */
#include "assets/efx.hpp"

#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using tlm::assets::EfxEffect;
using tlm::assets::EfxElement;
using tlm::assets::EfxGraph;
using tlm::assets::parseEfx;

namespace {

using Words = std::vector<std::string>;
using Rows = std::vector<std::vector<float>>;

// Keeps only the comparable surface of an element: graphs holds curve names alone, because curve
// contents are checked in CurveRowsAndScale.
struct ElementShape {
    std::string type;
    std::string name;
    std::map<std::string, Words> keywords;
    Words graphs;
};

std::vector<ElementShape> shapeOf(const EfxEffect& effect) {
    std::vector<ElementShape> out;
    for (const auto& e : effect.elements) {
        ElementShape shape{e.type, e.name, e.keywords, {}};
        // The expectations rely on the map's name-sorted order: a text listing size before ALPHA
        // yields "alpha", "size".
        for (const auto& [name, graph] : e.graphs) shape.graphs.push_back(name);
        out.push_back(shape);
    }
    return out;
}

// Lets EXPECT_EQ compare whole vectors of shapes; PrintTo below gives gtest a readable dump when
// they differ.
bool operator==(const ElementShape& a, const ElementShape& b) {
    return a.type == b.type && a.name == b.name && a.keywords == b.keywords && a.graphs == b.graphs;
}

void PrintTo(const ElementShape& s, std::ostream* os) {
    *os << "{" << s.type << " name=" << s.name << " keywords:";
    for (const auto& [k, words] : s.keywords) {
        *os << " " << k << "=[";
        for (const auto& w : words) *os << w << ",";
        *os << "]";
    }
    *os << " graphs:";
    for (const auto& g : s.graphs) *os << " " << g;
    *os << "}";
}

// Returns the message of the error the parse raises, so cases can compare exact text.
std::string parseError(std::string_view text) {
    return tlm::test::errorOf([&] { parseEfx(text); });
}

// On a miss it records a failure and returns a static empty graph, so the caller's checks still
// run against a valid reference instead of crashing.
const EfxGraph& onlyGraph(const EfxEffect& effect, const std::string& name) {
    static const EfxGraph kNone;
    if (effect.elements.size() != 1 || !effect.elements[0].graphs.count(name)) {
        ADD_FAILURE() << "no single element with the curve " << name;
        return kNone;
    }
    return effect.elements[0].graphs.at(name);
}

}  // namespace

// Each case parses a whole text and compares every element in order. The name field is the first
// word of the name keyword ("smoke1"), while the keyword keeps all its words. A list line is
// closed only by a line holding nothing but "]". Carriage returns are removed even inside words,
// so "Sp\rrite" becomes "Sprite".
TEST(Efx, ElementsKeywordsAndLists) {
    struct Case {
        const char* what;
        std::string_view text;
        std::vector<ElementShape> expected;
    };
    const Case cases[] = {
        {"empty text", "", {}},
        {"only empty lines", "\n \r\n\t\n", {}},
        {"bare element keeps its type's case", "Sprite\n{\n}\n", {{"Sprite", "", {}, {}}}},
        {"keyword lines, lower-cased, later line wins",
         "Cloud\r\n{\r\n  name   smoke1 extra\n  Material gfx/smoke\n  count 3 5\n  COUNT 7\n}",
         {{"Cloud",
           "smoke1",
           {{"name", {"smoke1", "extra"}}, {"material", {"gfx/smoke"}}, {"count", {"7"}}},
           {}}}},
        {"list block gathers the words of its lines",
         "Model\n{\n models\n\n [\n a.xmodel b.xmodel\n c.xmodel\n ]\n}\n",
         {{"Model", "", {{"models", {"a.xmodel", "b.xmodel", "c.xmodel"}}}, {}}}},
        {"a list line that is not only ] is part of the list", "M\n{\nx\n[\na ]\n]\n}\n",
         {{"M", "", {{"x", {"a", "]"}}}, {}}}},
        {"flag and spawnflag are the long keywords",
         "Cloud\n{\nflag useAlpha\nspawnflag orgOnSphere\n}\n",
         {{"Cloud", "", {{"flags", {"useAlpha"}}, {"spawnflags", {"orgOnSphere"}}}, {}}}},
        {"curve blocks become graphs", "Cloud\n{\nsize\n{\n}\nALPHA\n{\nunknown words\n}\n}\n",
         {{"Cloud", "", {}, {"alpha", "size"}}}},
        {"several elements in order", "A\n{\n}\n\nB\n{\nname b\n}\n",
         {{"A", "", {}, {}}, {"B", "b", {{"name", {"b"}}}, {}}}},
        {"carriage returns vanish inside words", "Sp\rrite\n{\nna\rme x\n}\n",
         {{"Sprite", "x", {{"name", {"x"}}}, {}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shapeOf(parseEfx(c.text)), c.expected) << c.what;
    }
}

TEST(Efx, Errors) {
    struct Case {
        std::string_view text;
        std::string message;
    };
    const Case cases[] = {
        {"Sprite {\n}\n", "efx: expected an element type"},
        {"A\n{\n}\nB C\n", "efx: expected an element type"},
        {"Sprite\nsize 4\n", "efx: expected { at line 2, got size"},
        {"Sprite\n\n\n{ x\n}\n", "efx: expected { at line 4, got {"},
        {"Sprite\n", "efx: unexpected end"},
        {"Sprite\n{\nname x\n", "efx: unexpected end"},
        {"Sprite\n{\nmodels\n[\na\n", "efx: unexpected end"},
        {"Sprite\n{\nsize\n", "efx: unexpected end"},
        {"Sprite\n{\nsize\nwords here\n}\n", "efx: expected { at line 4, got words"},
        {"Sprite\n{\nsize\n{\ncurve\n[\n0 1\n", "efx: unexpected end"},
        {"Sprite\n{\nsize\n{\ncurve\n0 1\n", "efx: expected [ at line 6, got 0"},
        {"Sprite\n{\nsize\n{\n", "efx: unexpected end"},
        {"Sprite\n{\nflags useAlpha useAlph\n}\n",
         "efx: unknown flags name useAlph (the effect fails to load, 0x486917)"},
        {"Sprite\n{\nFlag orgOnSphere\n}\n",
         "efx: unknown flags name orgOnSphere (the effect fails to load, 0x486917)"},
        {"Sprite\n{\nspawnflags depthHack\n}\n",
         "efx: unknown spawnflags name depthHack (the effect fails to load, 0x486917)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseError(c.text), c.message) << c.text;
    }
}

// Flag names match without regard to case. A min or max line with at least three numbers adds 0x60
// with no flags line, while two numbers add nothing; useModel with min gives 0x10 | 0x60 = 0x70.
TEST(Efx, FlagBits) {
    struct Case {
        std::string_view lines;
        uint32_t flagBits;
        uint32_t spawnFlagBits;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"flags useAlpha DEPTHHACK", 0x81, 0},
        {"spawnflags absoluteVel orgOnSphere", 0x200000, 0x1},
        {"spawnflags absoluteAccel frustumCull cheapOrg2Calc", 0x400000, 0x480},
        {"flags absoluteVel2 absoluteVel", 0x600000, 0},
        {"flags emitFx relative blocksSight disableFarPlaneCulling", 0x2001102, 0},
        {"min -1 -2 -3", 0x60, 0},
        {"max 1 2 3 4", 0x60, 0},
        {"min -1 -2", 0, 0},
        {"flags useModel\nmin 0 0 0", 0x70, 0},
        // list blocks are not checked when read; unknown words are skipped
        {"flags\n[\nuseModel bogus\n]", 0x10, 0},
        {"spawnflags\n[\norgOnCylinder depthHack\n]", 0, 0x4},
    };
    for (const auto& c : cases) {
        // Wraps the lines in one Cloud element so the assertion below holds for every case.
        std::string text = "Cloud\n{\n" + std::string(c.lines) + "\n}\n";
        EfxEffect effect = parseEfx(text);
        ASSERT_EQ(effect.elements.size(), 1u);
        EXPECT_EQ(effect.elements[0].flagBits(), c.flagBits) << c.lines;
        EXPECT_EQ(effect.elements[0].spawnFlagBits(), c.spawnFlagBits) << c.lines;
    }
}

// The caches start at -1 and are filled by the first call. Editing keywords afterwards does not
// change the results, so later readers see the first values.
TEST(Efx, FlagBitsAreCachedOnFirstUse) {
    // Copied out of the effect, so its keywords can be edited below.
    EfxElement element = parseEfx("Cloud\n{\nflags useModel\nspawnflags orgOnSphere\n}\n").elements.at(0);
    EXPECT_EQ(element.flagBitsCache, -1);
    EXPECT_EQ(element.spawnFlagBitsCache, -1);
    EXPECT_EQ(element.flagBits(), 0x10u);
    EXPECT_EQ(element.spawnFlagBits(), 0x1u);
    element.keywords["flags"] = {"useAlpha"};
    element.keywords["spawnflags"] = {};
    EXPECT_EQ(element.flagBits(), 0x10u);
    EXPECT_EQ(element.spawnFlagBits(), 0x1u);
}

// Keys are looked up case-insensitively. Each word converts by its leading numeric part: "1.5x"
// gives 1.5, "x" gives 0, "-3e1" gives -30 and ".5" gives 0.5. Missing keys give empty vectors.
TEST(Efx, ListAndNumbers) {
    const EfxElement element =
        parseEfx("Cloud\n{\nLife 100 250.5 -3e1 x 1.5x +2 .5\n}\n").elements.at(0);
    EXPECT_EQ(element.list("LIFE"), (Words{"100", "250.5", "-3e1", "x", "1.5x", "+2", ".5"}));
    EXPECT_EQ(element.numbers("life"), (std::vector<float>{100.0f, 250.5f, -30.0f, 0.0f, 1.5f, 2.0f, 0.5f}));
    EXPECT_TRUE(element.list("missing").empty());
    EXPECT_TRUE(element.numbers("missing").empty());
}

// A row is a time followed by the curve's values. When the first row starts after 0, copies of
// that row are added at times 0 and 1: 0.2 5 and 0.8 9 gain {0, 5} and {1, 5}, not {1, 9}. Rows
// are padded with zeros or cut to columns + 1 numbers. A second curve appends rows, while a later
// block of the same name replaces the earlier one.
TEST(Efx, CurveRowsAndScale) {
    struct Case {
        const char* what;
        std::string_view block;
        std::string name;
        int columns;
        Rows rows;
        std::array<float, 2> scale;
    };
    const Case cases[] = {
        {"end rows repeat the first row", "size\n{\ncurve\n[\n0.2 5\n0.8 9\n]\n}", "size", 1,
         {{0, 5}, {0.2f, 5}, {0.8f, 9}, {1, 5}}, {1, 1}},
        {"complete rows stay", "size\n{\ncurve\n[\n0 1\n1 3\n]\n}", "size", 1, {{0, 1}, {1, 3}}, {1, 1}},
        {"short rows padded, long rows cut", "velocityx\n{\ncurve\n[\n0\n1 2 3\n]\n}", "velocityx", 1,
         {{0, 0}, {1, 2}}, {1, 1}},
        {"rgb rows carry four numbers", "RGB\n{\ncurve\n[\n0 1 0.5 0.25\n1 0 1\n]\n}", "rgb", 3,
         {{0, 1, 0.5f, 0.25f}, {1, 0, 1, 0}}, {1, 1}},
        {"rgbrand has three columns", "rgbrand\n{\ncurve\n[\n0.5 1 2 3\n]\n}", "rgbrand", 3,
         {{0, 1, 2, 3}, {0.5f, 1, 2, 3}, {1, 1, 2, 3}}, {1, 1}},
        {"a second curve adds rows", "size\n{\ncurve\n[\n0 1\n]\ncurve\n[\n1 2\n]\n}", "size", 1,
         {{0, 1}, {1, 2}}, {1, 1}},
        {"scale with two values and with one", "size\n{\nscale 2 4\ncurve\n[\n0 1\n1 1\n]\n}\nalpha\n{\nscale 3\n}",
         "size", 1, {{0, 1}, {1, 1}}, {2, 4}},
        {"scale without values", "size\n{\nscale\n}", "size", 1, {}, {1, 1}},
        {"no rows", "size\n{\n}", "size", 1, {}, {1, 1}},
        {"a later block replaces", "size\n{\ncurve\n[\n0 1\n1 1\n]\n}\nsize\n{\ncurve\n[\n0 7\n1 7\n]\n}", "size",
         1, {{0, 7}, {1, 7}}, {1, 1}},
    };
    for (const auto& c : cases) {
        std::string text = "Cloud\n{\n" + std::string(c.block) + "\n}\n";
        const EfxEffect effect = parseEfx(text);
        const EfxGraph& graph = onlyGraph(effect, c.name);
        EXPECT_EQ(graph.columns, c.columns) << c.what;
        EXPECT_EQ(graph.rows, c.rows) << c.what;
        EXPECT_EQ(graph.scale, c.scale) << c.what;
    }
    // Checks the one-value scale of the alpha block, whose value fills both slots.
    EfxEffect both = parseEfx("Cloud\n{\nsize\n{\n}\nalpha\n{\nscale 3\n}\n}\n");
    EXPECT_EQ(both.elements.at(0).graphs.at("alpha").scale, (std::array<float, 2>{3, 3}));
}

// On rows {0,1},{1,3}, sample(0.5) interpolates to 2 and the integral of 1 + 2t over 0..0.5 is
// 0.75. Times are clamped to the row range, so time 2 gives 3 and 2. For steps, the integral
// starts at the first row's time 0.25: column 0 at 0.375 adds 0.125 × 0.5 = 0.0625. The repeated
// time 0.5 makes a jump, and at 0.75 column 0 totals 0.25 + 6 × 0.25 = 1.75. A single row is
// constant with integral 0.
TEST(Efx, SampleAndIntegral) {
    EfxGraph graph;
    graph.rows = {{0, 1}, {1, 3}};
    EfxGraph steps;
    steps.columns = 3;
    steps.rows = {{0.25f, 0, 10, 4}, {0.5f, 2, 10, 4}, {0.5f, 6, 0, 4}, {1, 6, 0, 0}};
    EfxGraph single;
    single.rows = {{0.5f, 7}};
    struct Case {
        const EfxGraph* graph;
        float time;
        int column;
        float sample;
        float integral;
    };
    const EfxGraph empty;
    const Case cases[] = {
        {&graph, 0.5f, 0, 2, 0.75f},
        {&graph, -1, 0, 1, 0},
        {&graph, 0, 0, 1, 0},
        {&graph, 1, 0, 3, 2},
        {&graph, 2, 0, 3, 2},
        {&steps, 0.375f, 0, 1, 0.0625f},
        {&steps, 0.5f, 0, 2, 0.25f},      // the first pair that reaches the time
        {&steps, 0.75f, 0, 6, 1.75f},
        {&steps, 0.75f, 1, 0, 2.5f},
        {&steps, 0.75f, 2, 2, 1.75f},
        {&steps, 0.1f, 1, 10, 0},
        {&single, 0.25f, 0, 7, 0},
        {&single, 0.75f, 0, 7, 0},
        {&empty, 0.5f, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.graph->sample(c.time, c.column), c.sample) << c.time << " column " << c.column;
        EXPECT_FLOAT_EQ(c.graph->integral(c.time, c.column), c.integral) << c.time << " column " << c.column;
    }
}
