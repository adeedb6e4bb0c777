#pragma once

// Splits script source into tokens.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::script {

enum class Tok : int32_t { End, Ident, Int, Float, String, IString, AnimName, Punct, Path };

struct Token {
    Tok kind = Tok::End;
    std::string text;
    int32_t line = 0;
};

class Lexer {
public:
    Lexer(std::string_view source, std::string fileName);
    // The whole text as tokens; the last one is End. Throws ParseError.
    std::vector<Token> run();

private:
    bool percentIsOperator() const;
    void readString(Tok kind);
    void readPunct();

    std::string_view src_;
    std::string file_;
    size_t pos_ = 0;
    int32_t line_ = 1;
    std::vector<Token> out_;
};

}  // namespace tlm::script
