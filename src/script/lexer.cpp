/*
 * Turns script source into a flat list of tokens, each with a kind and the line it starts on. run
 * drives one pass: it skips blanks and comments, then picks a reader by the next character and
 * appends to out_, with readString and readPunct sharing the same position and line counters. run
 * resets that state, so a Lexer can be run again. Whether % opens an animation name depends on the
 * last token emitted.
 */
#include "script/lexer.hpp"
#include "util/ascii.hpp"

#include "script/parser.hpp"

#include <cctype>

namespace tlm::script {

namespace {

// Longest first where one starts another; the first match wins.
constexpr std::string_view kPuncts[] = {
    "<<=", ">>=", "::", "[[", "]]", "==", "!=", "<=", ">=", "&&", "||", "++", "--",
    "+=",  "-=",  "*=", "/=", "%=", "&=", "|=", "^=", "<<", ">>", "/#", "#/",
};

// Casting to unsigned char keeps bytes above 127 inside the range the <cctype> functions accept.
bool isAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return util::isAsciiDigit(c); }
bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

Lexer::Lexer(std::string_view source, std::string fileName)
    : src_(source), file_(std::move(fileName)) {}

// After a value or a closing bracket, % is the operator, so 'a %b' gives a, %, b. After return,
// case or wait, or at the start, it opens a name.
bool Lexer::percentIsOperator() const {
    if (out_.empty()) return false;
    const Token& prev = out_.back();
    switch (prev.kind) {
    case Tok::Ident: return prev.text != "return" && prev.text != "case" && prev.text != "wait";
    case Tok::Int:
    case Tok::Float:
    case Tok::String:
    case Tok::AnimName:
    case Tok::Path: return true;
    case Tok::Punct: return prev.text == ")" || prev.text == "]" || prev.text == "]]";
    default: return false;
    }
}

// Expects pos_ just past the opening quote. Only \n and \t are translated, and any other escaped
// char, such as a quote, is kept as itself. The token takes the line where the string began, while
// line_ still counts newlines inside it.
void Lexer::readString(Tok kind) {
    int32_t startLine = line_;
    std::string text;
    for (;;) {
        if (pos_ >= src_.size()) throw ParseError(file_, startLine, "unterminated string");
        char c = src_[pos_++];
        if (c == '"') break;
        if (c == '\\') {
            if (pos_ >= src_.size()) throw ParseError(file_, startLine, "unterminated string");
            c = src_[pos_++];
            if (c == 'n')
                c = '\n';
            else if (c == 't')
                c = '\t';
        }
        if (c == '\n') ++line_;
        text.push_back(c);
    }
    out_.push_back(Token{kind, std::move(text), startLine});
}

// Table order decides, so the longer operators must come first. A char that no other reader takes,
// such as a % not followed by a name, becomes a one-char Punct.
void Lexer::readPunct() {
    std::string_view rest = src_.substr(pos_);
    for (std::string_view p : kPuncts) {
        // rest is never empty here, because run calls this only while pos_ < n.
        if (p[0] == rest[0] && rest.size() >= p.size() && rest.compare(0, p.size(), p) == 0) {
            out_.push_back(Token{Tok::Punct, std::string(p), line_});
            pos_ += p.size();
            return;
        }
    }
    out_.push_back(Token{Tok::Punct, std::string(1, src_[pos_]), line_});
    ++pos_;
}

std::vector<Token> Lexer::run() {
    out_.clear();
    out_.reserve(src_.size() / 4 + 1);
    pos_ = 0;
    line_ = 1;
    const size_t n = src_.size();
    for (;;) {
        // Blanks and comments.
        while (pos_ < n) {
            char c = src_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (isSpace(c)) {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < n && src_[pos_ + 1] == '/') {
                size_t nl = src_.find('\n', pos_);
                pos_ = nl == std::string_view::npos ? n : nl;
            } else if (c == '/' && pos_ + 1 < n && src_[pos_ + 1] == '*') {
                // An unclosed block comment consumes the rest of the source without an error.
                size_t close = src_.find("*/", pos_ + 2);
                size_t end = close == std::string_view::npos ? n : close + 2;
                for (size_t i = pos_; i < end; ++i)
                    if (src_[i] == '\n') ++line_;
                pos_ = end;
            } else {
                break;
            }
        }
        if (pos_ >= n) break;

        char c = src_[pos_];
        if (isAlpha(c) || c == '_') {
            size_t start = pos_;
            bool path = false;
            // A backslash anywhere in a word makes the whole word a Path token.
            while (pos_ < n && (isAlnum(src_[pos_]) || src_[pos_] == '_' || src_[pos_] == '\\')) {
                path = path || src_[pos_] == '\\';
                ++pos_;
            }
            out_.push_back(Token{path ? Tok::Path : Tok::Ident,
                                 std::string(src_.substr(start, pos_ - start)), line_});
        } else if (isDigit(c) || (c == '.' && pos_ + 1 < n && isDigit(src_[pos_ + 1]))) {
            size_t start = pos_;
            bool period = false;
            // Periods are taken in any number, so 1.2.3 is one Float token, and .5 reaches this
            // branch through the leading-period test.
            while (pos_ < n && (isDigit(src_[pos_]) || src_[pos_] == '.')) {
                period = period || src_[pos_] == '.';
                ++pos_;
            }
            out_.push_back(Token{period ? Tok::Float : Tok::Int,
                                 std::string(src_.substr(start, pos_ - start)), line_});
        } else if (c == '"') {
            ++pos_;
            readString(Tok::String);
        } else if (c == '&' && pos_ + 1 < n && src_[pos_ + 1] == '"') {
            pos_ += 2;
            readString(Tok::IString);
        } else if (c == '%' && pos_ + 1 < n && (isAlpha(src_[pos_ + 1]) || src_[pos_ + 1] == '_') &&
                   !percentIsOperator()) {
            size_t start = ++pos_;
            while (pos_ < n && (isAlnum(src_[pos_]) || src_[pos_] == '_')) ++pos_;
            out_.push_back(Token{Tok::AnimName, std::string(src_.substr(start, pos_ - start)), line_});
        } else {
            readPunct();
        }
    }
    out_.push_back(Token{Tok::End, {}, line_});
    // Moving out leaves out_ valid but unspecified, and the clear at the start of the next run
    // resets it.
    return std::move(out_);
}

}  // namespace tlm::script
