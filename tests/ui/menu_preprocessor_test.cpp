#include "ui/menu_preprocessor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/game_folder.hpp"

namespace menu_preprocessor_test {

using tlm::ui::Preprocessor;
using tlm::ui::Token;

struct Output {
    std::vector<Token> tokens;
    std::vector<std::string> errors;
};

Output preprocess(const tlm::test::GameFolder& game, const std::string& source, const std::string& name = "m.menu") {
    Output out;
    Preprocessor(game.vfs(), out.errors).run(source, name, out.tokens, 0);
    return out;
}

// The tokens as text: quoted ones in double quotes, blanks between tokens of one line and
// " / " where the line changes.
std::string shown(const std::vector<Token>& tokens) {
    std::string out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i) out += tokens[i].line == tokens[i - 1].line ? " " : " / ";
        out += tokens[i].quoted ? '"' + tokens[i].text + '"' : tokens[i].text;
    }
    return out;
}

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
    for (const auto& c : cases) {
        const Output out = preprocess(game, c.source);
        EXPECT_EQ(shown(out.tokens), c.tokens) << c.source;
        EXPECT_EQ(out.errors, c.errors) << c.source;
    }
}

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

TEST(MenuPreprocessor, ExpansionStopsAtTheTokenCap) {
    tlm::test::GameFolder game;
    std::string emptyChain = "#define L0\n";
    for (int i = 1; i < Preprocessor::kMaxExpansionDepth; ++i) {
        emptyChain += "#define L" + std::to_string(i) + " L" + std::to_string(i - 1) + " L" + std::to_string(i - 1) + "\n";
    }
    const struct {
        std::string source;
        size_t tokens;
    } cases[] = {
        {"#define A A A\nA\nafter\n", Preprocessor::kMaxTokens},
        {emptyChain + "L31\nafter\n", 0},
    };
    for (const auto& c : cases) {
        const Output out = preprocess(game, c.source, "big.menu");
        EXPECT_EQ(out.tokens.size(), c.tokens);
        EXPECT_EQ(out.errors, std::vector<std::string>{"big.menu: too many tokens"});
    }
}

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
