/*
 * Tests the menu preprocessor: tokenizing, #define, #undef, #ifdef, #ifndef and #include, line
 * ids, and the two caps that stop runaway input. The first cap is a work bound that grows with the
 * bytes read. The second is a count of includes. preprocess runs one Preprocessor over a source
 * with the GameFolder's files, then reads the work spent and the work limit after the run. shown
 * turns the tokens into one string so that a whole output can be compared at once.
 */
#include "ui/menu_preprocessor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/demo_game_client.hpp"
#include "support/game_folder.hpp"
#include "support/menu_writer.hpp"

namespace menu_preprocessor_test {

using tlm::ui::Preprocessor;
using tlm::ui::Token;

// work and workLimit are read from the preprocessor after run returns. They tell how much of the
// bound the input used.
struct Output {
    std::vector<Token> tokens;
    std::vector<std::string> errors;
    size_t work = 0;
    size_t workLimit = 0;
};

Output preprocess(const tlm::test::GameFolder& game, const std::string& source, const std::string& name = "m.menu") {
    Output out;
    Preprocessor preprocessor(game.vfs(), out.errors);
    preprocessor.run(source, name, out.tokens, 0);
    out.work = preprocessor.work();
    out.workLimit = preprocessor.workLimit();
    return out;
}

// The tokens as text: quoted ones in double quotes, blanks between tokens of one line and
// " / " where the line changes.
std::string shown(const std::vector<Token>& tokens) {
    // For tokens a and b on one line and c on the next, the result is "a b / c". Quoted tokens
    // keep their quotes, so "x" stays distinguishable from x.
    std::string out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i) out += tokens[i].line == tokens[i - 1].line ? " " : " / ";
        out += tokens[i].quoted ? '"' + tokens[i].text + '"' : tokens[i].text;
    }
    return out;
}

// Several cases show rules that are easy to miss. A directive counts only at the start of a line,
// and blanks may come before or after the '#'. Quoted text is never expanded. Included files are
// not read inside a false branch, and stray #else or #endif lines are ignored. Include paths match
// regardless of case and backslashes. A self-include stops after 17 x's, one from the outer source
// and the rest from nested copies. The error names the deepest file, not the outer one.
TEST(MenuPreprocessor, TokensLinesAndDirectives) {
    tlm::test::GameFolder game;
    game.add("ui/defs.h", "#define W 7\n#define SIDE left right\n");
    game.add("ui/self.menu", "#include \"ui/self.menu\"\nx\n");
    game.add("ui/inc.h", "included\n");
    const struct {
        std::string source;
        std::string tokens;
        std::vector<std::string> errors;
    } cases[] = {
        {"#define X 1\nrect X X 10 10\n", "rect 1 1 10 10", {}},
        {"#define A A\nA\n", "A", {}},
        {"#define A B\n#define B A\nA B\n", "A B", {}},
        {"   # define X 1\nX\nrect 0 0 # 1\n", "1 / rect 0 0 # 1", {}},
        {"#define Y X\n#ifdef X\na\n#endif\nb\n", "b", {}},
        {"#ifdef NOPE\n#include \"ui/nope.h\"\n#include \"ui/inc.h\"\nx\n#else\ny\n#endif\nz\n", "y / z", {}},
        {"#ifndef NOPE\ny\n#else\nx\n#endif\n", "y", {}},
        {"#ifdef NOPE\n#ifndef NOPE\nx\n#else\nx\n#endif\n#else\ny\n#endif\n", "y", {}},
        {"#else\n#endif\n#endif\na\n", "a", {}},
        {"#define Q \"X\" X\n#define X 2\nQ \"X\"\n", "\"X\" 2 \"X\"", {}},
        {"#define E\n#define\n#undef\na E b\n#undef E\nE\n", "a b / E", {}},
        {"#define X 1\n#undef X\n#define X 2\nX\n", "2", {}},
        {"\"{\" { }\n", "\"{\" { }", {}},
        {"\"abc\nd\n", "\"abc\" / d", {}},
        {"\"a\\\"b\\\\c\\d\" \"\"\n", "\"a\"b\\c\\d\" \"\"", {}},
        {"a /* b\n c\n", "a", {}},
        {"a /* b\n */ c // d e\nf//g", "a / c / f", {}},
        {"a/*x*/b,c;{d}\"e\"f\n", "a b , c ; { d } \"e\" f", {}},
        {"a\r\n\tb\v\fc\n", "a / b c", {}},
        {"x #define X 1\nX\n", "x #define X 1 / X", {}},
        {"#include \"ui/nope.h\"\na\n", "a", {"m.menu: cannot include ui/nope.h"}},
        {"#include \"ui/defs.h\"\nW SIDE\n", "7 left right", {}},
        {"#include \"UI\\INC.H\"\n", "included", {}},
        {"#include \"ui/self.menu\"\nx\n", "x / x / x / x / x / x / x / x / x / x / x / x / x / x / x / x / x",
         {"ui/self.menu: #include nesting too deep"}},
        {"##include \"ui/inc.h\"\na\n", "a", {}},
        {"#bogus X\n#\n#   \na\n", "a", {}},
        {"", "", {}},
    };
    // Each case gets a fresh Preprocessor, but all cases share one GameFolder.
    for (const auto& c : cases) {
        const Output out = preprocess(game, c.source);
        EXPECT_EQ(shown(out.tokens), c.tokens) << c.source;
        EXPECT_EQ(out.errors, c.errors) << c.source;
    }
}

// The two includes of ui/a.h give their "a" tokens different line ids, and the two line feeds
// inside the comment put c two lines after b. A new Preprocessor does not reuse the first run's
// line id for b.
TEST(MenuPreprocessor, LinesDifferAcrossRunsAndLineFeedsInComments) {
    tlm::test::GameFolder game;
    game.add("ui/a.h", "a\n");
    const Output out = preprocess(game, "#include \"ui/a.h\"\n#include \"ui/a.h\"\nb /* \n\n */ c\n");
    ASSERT_EQ(out.tokens.size(), 4u);
    EXPECT_NE(out.tokens[0].line, out.tokens[1].line);
    EXPECT_EQ(out.tokens[3].line, out.tokens[2].line + 2);
    const Output again = preprocess(game, "b\n");
    EXPECT_NE(again.tokens[0].line, out.tokens[2].line);
}

// Tokens and their text: what the output holds.
size_t outputSize(const std::vector<Token>& tokens) {
    // Each token counts as one plus its text length. The test requires this sum to stay at or
    // below work, so work pays at least for the output.
    size_t size = 0;
    for (const Token& token : tokens) size += 1 + token.text.size();
    return size;
}

// Each source grows its output by repeated doubling. "A A A" re-expands itself, and every L<i>
// expands to two copies of L<i-1>. The bound is kWorkAllowance plus kWorkPerByte for every byte of
// the source.
TEST(MenuPreprocessor, ExpansionStopsAtAWorkBoundSetByTheInput) {
    tlm::test::GameFolder game;
    std::string emptyChain = "#define L0\n";
    for (int i = 1; i < Preprocessor::kMaxExpansionDepth; ++i) {
        emptyChain += "#define L" + std::to_string(i) + " L" + std::to_string(i - 1) + " L" + std::to_string(i - 1) + "\n";
    }
    const std::string cases[] = {
        "#define A A A\nA\nafter\n",
        emptyChain + "L31\nafter\n",
        tlm::test::selfDoublingMenu() + "after\n",
        tlm::test::recursiveDefinitions(4096) + "after\n",
    };
    for (const std::string& source : cases) {
        const Output out = preprocess(game, source, "big.menu");
        EXPECT_EQ(out.errors, std::vector<std::string>{"big.menu: too many tokens"}) << source;
        EXPECT_EQ(out.workLimit, Preprocessor::kWorkAllowance + Preprocessor::kWorkPerByte * source.size());
        // The bound is reached, within the cost of the one step it refused.
        EXPECT_LE(out.work, out.workLimit);
        // 64 is the slack for the last refused step, so work must reach within 64 of the limit.
        EXPECT_GT(out.work + 64, out.workLimit);
        EXPECT_LE(outputSize(out.tokens), out.work);
        // Processing stops at the error, so the "after" token at the end is never emitted.
        EXPECT_TRUE(out.tokens.empty() || out.tokens.back().text != "after");
    }
}

// Eight uses of a definition of 20000 words cost more than the allowance and the using
// file's own bytes allow, but the included bytes pay for them.
TEST(MenuPreprocessor, IncludedBytesCountTowardsTheBound) {
    tlm::test::GameFolder game;
    std::string words;
    for (int i = 0; i < 20'000; ++i) words += " w";
    game.add("ui/big.h", "#define W" + words + "\n");
    const std::string source = "#include \"ui/big.h\"\nW W W W W W W W\n";
    const Output out = preprocess(game, source);
    EXPECT_TRUE(out.errors.empty());
    EXPECT_EQ(out.tokens.size(), 160'000u);
    EXPECT_GT(out.work, Preprocessor::kWorkAllowance + Preprocessor::kWorkPerByte * source.size());
    EXPECT_EQ(out.workLimit, Preprocessor::kWorkAllowance + Preprocessor::kWorkPerByte * (source.size() + 10 + words.size()));
}

// The demo's menus and a generated 1 MB set in the style of the game's (definitions shared
// through an include) stay far below the bound: their output is whole.
TEST(MenuPreprocessor, RealMenusStayFarBelowTheWorkBound) {
    tlm::test::GameFolder game;
    game.add(tlm::test::kMenuDefinitionsName, tlm::test::kMenuDefinitions);
    std::vector<std::pair<std::string, std::string>> menus;
    for (const tlm::test::ZipMember& member : tlm::test::demoClientPack()) {
        if (member.name.ends_with(".menu")) menus.emplace_back(member.name, member.data);
    }
    ASSERT_GT(menus.size(), 5u);
    std::string large;
    std::vector<Token> pieces;
    for (int file = 0; large.size() < 1'000'000; ++file) {
        const std::string piece = tlm::test::generatedMenu(file, 60);
        const Output alone = preprocess(game, piece);
        ASSERT_TRUE(alone.errors.empty());
        pieces.insert(pieces.end(), alone.tokens.begin(), alone.tokens.end());
        large += piece;
    }
    menus.emplace_back("ui/large.menu", large);
    for (const auto& [name, text] : menus) {
        const Output out = preprocess(game, text, name);
        EXPECT_TRUE(out.errors.empty()) << name;
        // At most a quarter of what the bytes read allow.
        const size_t bytesRead = (out.workLimit - Preprocessor::kWorkAllowance) / Preprocessor::kWorkPerByte;
        EXPECT_LE(out.work * 4, bytesRead * Preprocessor::kWorkPerByte) << name;
        if (name == "ui/large.menu") {
            ASSERT_EQ(out.tokens.size(), pieces.size());
            for (size_t i = 0; i < pieces.size(); ++i) {
                ASSERT_EQ(out.tokens[i].text, pieces[i].text) << i;
                ASSERT_EQ(out.tokens[i].quoted, pieces[i].quoted) << i;
            }
        }
    }
}

// ui/fan.h includes itself twice per copy, so the number of includes doubles at each level until
// the cap. Each copy also tries the missing ui/nope.h. The cap's error names the top file and
// appears once. The outer file still reaches "after", so unlike the work bound the include cap
// does not end the run.
TEST(MenuPreprocessor, IncludesStopAtTheirCap) {
    tlm::test::GameFolder game;
    game.add("ui/fan.h", "#include \"ui/fan.h\"\n#include \"ui/fan.h\"\n#include \"ui/nope.h\"\nx\n");
    const Output out = preprocess(game, "#include \"ui/fan.h\"\nafter\n", "big.menu");
    ASSERT_FALSE(out.errors.empty());
    EXPECT_EQ(out.errors.back(), "big.menu: too many includes");
    EXPECT_EQ(std::count(out.errors.begin(), out.errors.end(), out.errors.back()), 1);
    EXPECT_LE(out.errors.size(), Preprocessor::kMaxIncludes + 1);
    EXPECT_EQ(out.tokens.back().text, "after");
}

}  // namespace menu_preprocessor_test
