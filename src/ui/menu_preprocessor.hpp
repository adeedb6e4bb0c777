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
    // The work one preprocessor may do is bounded by what it reads: kWorkPerByte for every
    // byte of the file and of each file it includes, plus kWorkAllowance. Replacing a name
    // costs 1 and outputting a token 1 plus its length, so the output and the expansion
    // steps stay within that bound. Plain menu text costs at most 2 a byte (a word of n bytes
    // costs n + 1), menus written with shared definitions about 0.7; only definitions that
    // expand into themselves reach the bound, which then ends the output with an error.
    static constexpr size_t kWorkPerByte = 16;
    static constexpr size_t kWorkAllowance = 64 * 1024;
    // Include directives one preprocessor carries out, found or not, so files that include
    // each other several times stop early.
    static constexpr size_t kMaxIncludes = 1'000;

    Preprocessor(const fs::Vfs& vfs, std::vector<std::string>& errors) : vfs(vfs), errors(errors) {}

    // Appends the tokens of the source to `out`.
    void run(std::string_view source, const std::string& name, std::vector<Token>& out, int depth);
    // Outputs the token, expanded when it names a definition.
    void emit(Token token, std::vector<Token>& out, int depth);

    size_t work() const { return work_; }
    size_t workLimit() const { return workLimit_; }

    const fs::Vfs& vfs;
    std::vector<std::string>& errors;
    std::unordered_map<std::string, std::vector<Token>> defines;
    std::vector<bool> conditions;

    // Counts runs and line feeds over the whole process; never reset.
    static inline uint64_t lineId_ = 0;

private:
    void scan(std::string_view source, const std::string& name, std::vector<Token>& out, int depth);
    void directive(std::string_view text, const std::string& name, std::vector<Token>& out, int depth);
    // Takes `cost` from the work budget; false, with the error once, when it is spent.
    bool spend(size_t cost);
    bool active() const { return falseConditions_ == 0; }
    void push(bool flag);

    bool directives_ = true;  // false while splitting a directive line
    size_t falseConditions_ = 0;
    size_t work_ = 0;
    size_t workLimit_ = kWorkAllowance;
    bool capped_ = false;
    size_t includes_ = 0;
    std::string topName_;
};

}  // namespace tlm::ui
