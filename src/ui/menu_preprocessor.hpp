#pragma once

// The first stage of reading a menu file: comments stripped, directives obeyed, defined
// names expanded, the text cut into tokens that remember their line.

#include <cstdint>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::fs {
class Vfs;
}

namespace tlm::ui {

struct Token {
    std::string text;  // quotes and escapes removed
    bool quoted = false;
    uint64_t line = 0;  // equal exactly for tokens of one physical line of one run
};

class Preprocessor {
public:
    // Include chains nest this many files below the file parsed.
    static constexpr int kMaxIncludeDepth = 16;
    // Expansion stops at this nesting; the token is then output as it is.
    static constexpr int kMaxExpansionDepth = 32;
    // Tokens one preprocessor outputs, includes counted; a use of an empty definition
    // counts as one too, so no expansion keeps it busy without end.
    static constexpr size_t kMaxTokens = 1'000'000;
    // Include directives one preprocessor carries out, found or not, so files that include
    // each other several times stop early.
    static constexpr size_t kMaxIncludes = 1'000;

    Preprocessor(const fs::Vfs& vfs, std::vector<std::string>& errors) : vfs(vfs), errors(errors) {}

    // Appends the tokens of the source to `out`.
    void run(std::string_view source, const std::string& name, std::vector<Token>& out, int depth);
    // Outputs the token, expanded when it names a definition.
    void emit(Token token, std::vector<Token>& out, int depth);

    const fs::Vfs& vfs;
    std::vector<std::string>& errors;
    std::unordered_map<std::string, std::vector<Token>> defines;
    std::vector<bool> conditions;

    // Counts runs and line feeds over the whole process; never reset.
    static inline uint64_t lineId_ = 0;

private:
    void scan(std::string_view source, const std::string& name, std::vector<Token>& out, int depth);
    void directive(std::string_view text, const std::string& name, std::vector<Token>& out, int depth);
    // Takes one unit of the token budget; false once it is spent.
    bool spend();
    bool active() const { return falseConditions_ == 0; }
    void push(bool flag);

    bool directives_ = true;  // false while splitting a directive line
    size_t falseConditions_ = 0;
    size_t spent_ = 0;
    bool capped_ = false;
    size_t includes_ = 0;
    std::string topName_;
};

}  // namespace tlm::ui
