/*
 * Turns menu source text into a flat list of Tokens and handles #ifdef, #ifndef, #else, #endif,
 * #define, #undef and #include along the way. scan walks the bytes, skips blanks and comments,
 * sends each line that starts with "#" to directive, and passes every other token through emit.
 * emit replaces a defined word with its replacement tokens, recursively, up to kMaxExpansionDepth.
 * All output is charged against a work budget that grows with every source byte read, so a runaway
 * expansion stops with one "too many tokens" error. lineId_ is a running counter rather than a
 * per-file line number: tokens from different lines or files never share an id, and the parser
 * groups a property's words by that id.
 */
#include "ui/menu_preprocessor.hpp"

#include <optional>
#include <utility>

#include "fs/vfs.hpp"
#include "util/ascii.hpp"

namespace tlm::ui {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

bool startsComment(std::string_view text, size_t at) {
    return text[at] == '/' && at + 1 < text.size() && (text[at + 1] == '*' || text[at + 1] == '/');
}

bool endsWord(std::string_view text, size_t at) {
    const char c = text[at];
    return util::isAsciiSpace(c) || c == '"' || c == ',' || c == ';' || c == '{' || c == '}' || startsComment(text, at);
}

}  // namespace

// The cost is compared with the remaining budget instead of being added first, so the unsigned sum
// cannot wrap. Once capped_ is set, every later call fails.
bool Preprocessor::spend(size_t cost) {
    if (capped_) return false;
    if (cost > workLimit_ - work_) {
        capped_ = true;
        errors.push_back(topName_ + ": too many tokens");
        return false;
    }
    work_ += cost;
    return true;
}

// Keeps falseConditions_ equal to the number of false entries in conditions; #else and #endif
// adjust it the same way.
void Preprocessor::push(bool flag) {
    conditions.push_back(flag);
    if (!flag) ++falseConditions_;
}

// Quoted tokens never expand. Each expansion costs 1, and each emitted token costs 1 plus its
// length. Replacement tokens take the line id of the word they replace, so they stay inside the
// same menu property.
void Preprocessor::emit(Token token, std::vector<Token>& out, int depth) {
    if (capped_) return;
    if (depth < kMaxExpansionDepth && !token.quoted) {
        if (const auto it = defines.find(token.text); it != defines.end()) {
            if (!spend(1)) return;
            for (const Token& replacement : it->second) {
                Token copy = replacement;
                copy.line = token.line;
                emit(std::move(copy), out, depth + 1);
                if (capped_) return;
            }
            return;
        }
    }
    if (spend(1 + token.text.size())) out.push_back(std::move(token));
}

void Preprocessor::run(std::string_view source, const std::string& name, std::vector<Token>& out, int depth) {
    if (depth == 0) topName_ = name;
    // Included files pass through here with depth + 1, so a chain of more than kMaxIncludeDepth
    // includes stops with an error.
    if (depth > kMaxIncludeDepth) {
        errors.push_back(name + ": #include nesting too deep");
        return;
    }
    // The budget grows with each file read, including each included file, so larger input is
    // allowed proportionally more output.
    workLimit_ += kWorkPerByte * source.size();
    // A new id for each run keeps the first line of an included file apart from the line that
    // included it.
    ++lineId_;
    scan(source, name, out, depth);
}

void Preprocessor::scan(std::string_view text, const std::string& name, std::vector<Token>& out, int depth) {
    bool atLineStart = true;
    size_t at = 0;
    while (at < text.size() && !capped_) {
        const char c = text[at];
        if (c == '\n') {
            ++lineId_;
            atLineStart = true;
            ++at;
        } else if (isBlank(c)) {
            ++at;
        } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
            const size_t close = text.find("*/", at + 2);
            const size_t end = close == std::string_view::npos ? text.size() : close;
            for (size_t i = at + 2; i < end; ++i) {
                if (text[i] == '\n') {
                    ++lineId_;
                    atLineStart = true;
                }
            }
            at = close == std::string_view::npos ? text.size() : close + 2;
        } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '/') {
            // The newline itself is left for the newline branch to count.
            const size_t feed = text.find('\n', at);
            at = feed == std::string_view::npos ? text.size() : feed;
        } else if (c == '#' && atLineStart && directives_) {
            const size_t feed = text.find('\n', at);
            const size_t end = feed == std::string_view::npos ? text.size() : feed;
            directive(text.substr(at + 1, end - at - 1), name, out, depth);
            at = end;
        } else {
            Token token;
            token.line = lineId_;
            if (c == '"') {
                token.quoted = true;
                ++at;
                while (at < text.size() && text[at] != '"' && text[at] != '\n') {
                    if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == '\\' || text[at + 1] == '"')) ++at;
                    token.text += text[at++];
                }
                if (at < text.size() && text[at] == '"') ++at;
            } else if (c == ',' || c == ';' || c == '{' || c == '}') {
                token.text = c;
                ++at;
            } else {
                const size_t start = at;
                while (at < text.size() && !endsWord(text, at)) ++at;
                token.text = text.substr(start, at - start);
            }
            atLineStart = false;
            // Tokens inside a false conditional are dropped, but their newlines still advance
            // lineId_.
            if (active()) emit(std::move(token), out, 0);
        }
    }
}

void Preprocessor::directive(std::string_view text, const std::string& name, std::vector<Token>& out, int depth) {
    // The line is split by a fresh preprocessor, so nothing in it expands; within it a "#"
    // is a word character, so directive lines never nest.
    Preprocessor splitter(vfs, errors);
    splitter.directives_ = false;
    std::vector<Token> words;
    splitter.run(text, std::string(), words, 0);
    // The condition directives are acted on even inside inactive regions, so nesting stays
    // balanced. An #else or #endif with nothing open is ignored.
    if (words.empty()) return;
    const std::string& kind = words[0].text;
    const std::string* argument = words.size() > 1 ? &words[1].text : nullptr;
    if (kind == "ifdef") {
        push(argument && defines.count(*argument) != 0);
    } else if (kind == "ifndef") {
        push(!(argument && defines.count(*argument) != 0));
    } else if (kind == "else") {
        if (!conditions.empty()) {
            const bool flag = !conditions.back();
            conditions.back() = flag;
            if (flag) --falseConditions_;
            else ++falseConditions_;
        }
    } else if (kind == "endif") {
        if (!conditions.empty()) {
            if (!conditions.back()) --falseConditions_;
            conditions.pop_back();
        }
    } else if (!active() || !argument) {
        return;
    } else if (kind == "define") {
        // Every word after the name becomes the replacement, so "#define W 640" turns W into 640.
        // An empty list makes the word disappear.
        defines[*argument] = std::vector<Token>(words.begin() + 2, words.end());
    } else if (kind == "undef") {
        defines.erase(*argument);
    } else if (kind == "include") {
        // The error is reported once, when the count first reaches the limit; every include after
        // that is dropped.
        if (includes_ == kMaxIncludes) {
            errors.push_back(topName_ + ": too many includes");
        }
        if (includes_++ >= kMaxIncludes) return;
        const std::optional<std::vector<uint8_t>> bytes = vfs.read(*argument);
        if (!bytes) {
            errors.push_back(name + ": cannot include " + *argument);
            return;
        }
        const std::string included(bytes->begin(), bytes->end());
        // The included text shares this preprocessor's defines, conditions, budget and output.
        run(included, *argument, out, depth + 1);
    }
}

}  // namespace tlm::ui
