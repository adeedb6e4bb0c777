#include "net/tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tlm::net::tokenize;

using Tokens = std::vector<std::string>;

TEST(Tokenizer, SplitsWordsQuotesAndComments) {
    struct Case {
        std::string text;
        Tokens tokens;
    };
    const Case cases[] = {
        {"say \"hello there\" // not this", {"say", "hello there"}},
        {"a/*gap*/b", {"a", "b"}},
        {"a// rest", {"a"}},
        {"a /* open to the end", {"a"}},
        {"/**/x", {"x"}},
        {"/*/ x */ y", {"y"}},              // the closing mark may not overlap the opening one
        {"\"q\\\"uote\" \"back\\slash\"", {"q\"uote", "back\\slash"}},
        {"\"a\"b", {"a", "b"}},
        {"\"\"", {""}},
        {"x \"\" y", {"x", "", "y"}},
        {"\"unterminated rest", {"unterminated rest"}},
        {"word\"quoted\"", {"word", "quoted"}},
        {"\t\r\n  \x01spaced\x7f\n\xe9t\xe9 ", {"spaced\x7f", "\xe9t\xe9"}},  // bytes above 0x7F are text
        {"a/b c*d /", {"a/b", "c*d", "/"}},
        {"", {}},
        {"   // only a comment", {}},
        {"/*", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokenize(c.text), c.tokens);
    }
}

// Words past the 512th are dropped silently: of 600 words, w0 through w511 remain.
TEST(Tokenizer, KeepsTheFirst512Words) {
    std::string line;
    for (int i = 0; i < 600; ++i) line += "w" + std::to_string(i) + " ";
    const Tokens tokens = tokenize(line);
    ASSERT_EQ(tokens.size(), 512u);
    EXPECT_EQ(tokens.front(), "w0");
    EXPECT_EQ(tokens.back(), "w511");
}
