/*
 * Turns a script's source into a tree of Node values: parseScript lexes the whole text into
 * tokens, and a recursive-descent Parser walks them with a single position, building functions,
 * statements and expressions. Binary operators are parsed by precedence climbing over a level
 * table, while assignments and ++/-- are accepted only as statements. A depth_ counter, raised by
 * Nest, deeper() and operator or suffix chains, stops any parse nested beyond kMaxParseDepth with
 * a ParseError. The token vector can be edited while parsing, because "[[" and "]]" are split into
 * single brackets when they turn out not to delimit a call through a reference. dumpTree prints a
 * finished tree as nested parentheses.
 */
#include "script/parser.hpp"

#include "script/lexer.hpp"

#include <utility>
#include <vector>

namespace tlm::script {

namespace {

// Names in NodeKind order; nodeKindName indexes this table by the enum's integer value, so an
// entry added here must sit at the same place as its enum value.
constexpr const char* kNodeKindNames[kNodeKindCount] = {
    "file",   "include", "using_animtree", "function", "block",   "expr",   "if",
    "while",  "for",     "switch",         "case",     "default", "break",  "continue",
    "return", "wait",    "waittillframeend", "breakpoint", "dev", "empty",  "assign",
    "pre",    "post",    "bin",            "un",       "call",    "funcref", "member",
    "index",  "id",      "int",            "float",    "str",     "istr",   "vec",
    "array",  "undefined", "true",         "false",    "self",    "level",  "game",
    "anim",   "animref", "animtree",       "size",
};

constexpr const char* kAssignOps[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};

struct BinaryLevel {
    const char* op;
    int level;
};

// A higher level binds tighter: in a || b && c the "&&" (2) is grouped before the "||" (1).
constexpr BinaryLevel kBinaryLevels[] = {
    {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},  {"==", 6}, {"!=", 6},
    {"<", 7},  {">", 7},  {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9},
    {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10},
};

using NodePtr = std::unique_ptr<Node>;

class Parser {
public:
    Parser(std::vector<Token> tokens, std::string fileName)
        : toks_(std::move(tokens)), file_(std::move(fileName)) {}

    NodePtr file();

private:
    // Counts one nesting level for as long as it lives.
    struct Nest {
        explicit Nest(Parser& p) : p(p) { p.deeper(); }
        ~Nest() { --p.depth_; }
        Parser& p;
    };

    // An offset past the end returns the last token, so lookahead near the end reads the stream's
    // final token instead of going out of bounds; file() and the block loops stop on Tok::End.
    const Token& tok(size_t offset = 0) const {
        size_t i = pos_ + offset;
        return i < toks_.size() ? toks_[i] : toks_.back();
    }
    const Token& cur() const { return tok(0); }
    bool isPunct(const char* p, size_t offset = 0) const {
        const Token& t = tok(offset);
        return t.kind == Tok::Punct && t.text == p;
    }
    bool isWord(const char* w, size_t offset = 0) const {
        const Token& t = tok(offset);
        return t.kind == Tok::Ident && t.text == w;
    }
    // The position never moves past the last token, so repeated calls at the end keep returning
    // it.
    const Token& next() {
        const Token& t = cur();
        if (pos_ + 1 < toks_.size()) ++pos_;
        return t;
    }
    NodePtr make(NodeKind kind) const { return makeAt(kind, cur().line); }
    NodePtr make(NodeKind kind, std::string text) const { return makeAt(kind, std::move(text), cur().line); }
    static NodePtr makeAt(NodeKind kind, int32_t line) {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->line = line;
        return n;
    }
    static NodePtr makeAt(NodeKind kind, std::string text, int32_t line) {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->text = std::move(text);
        n->line = line;
        return n;
    }
    const Token& expect(Tok kind, const char* what) {
        if (cur().kind != kind) fail(std::string("expected ") + what);
        return next();
    }
    void expectPunct(const char* p) {
        if (!isPunct(p)) failExpected(p);
        next();
    }
    [[noreturn, gnu::noinline]] void failExpected(const char* p) const { fail(std::string("expected '") + p + "'"); }
    [[noreturn, gnu::noinline]] void fail(const std::string& text) const {
        // Errors carry the file name and the line of the token where parsing stopped.
        throw ParseError(file_, cur().line, text + " (at '" + cur().text + "')");
    }
    void deeper() {
        if (++depth_ > kMaxParseDepth) failTooDeep();
    }
    [[noreturn, gnu::noinline]] void failTooDeep() const { fail("nesting too deep"); }
    // Splits the current "[[" or "]]" into two single brackets.
    void splitBracket(const char* single) {
        // The current token becomes one bracket and a copy is inserted after it, so the two are
        // consumed one at a time; the insert can reallocate toks_, so Token references taken
        // before it must not be used afterwards.
        toks_[pos_].text = single;
        toks_.insert(toks_.begin() + static_cast<std::ptrdiff_t>(pos_) + 1,
                     Token{Tok::Punct, single, toks_[pos_].line});
    }

    NodePtr function();
    NodePtr block();
    NodePtr statement();
    [[gnu::noinline]] NodePtr switchStatement();
    [[gnu::noinline]] NodePtr ifStatement();
    [[gnu::noinline]] NodePtr whileStatement();
    [[gnu::noinline]] NodePtr keywordStatement();
    [[gnu::noinline]] NodePtr devBlock();
    [[gnu::noinline]] NodePtr exprStatement();
    [[gnu::noinline]] NodePtr forStatement();
    NodePtr simpleStatementExpr();
    NodePtr ternaryFree(int min);
    NodePtr unary();
    NodePtr postfix();
    NodePtr primary();
    [[gnu::noinline]] NodePtr identPrimary();
    [[gnu::noinline]] NodePtr literal();
    [[gnu::noinline]] NodePtr pathPrimary();
    [[gnu::noinline]] NodePtr parenPrimary();
    [[gnu::noinline]] NodePtr punctPrimary();
    [[gnu::noinline]] bool suffix(NodePtr& e);
    [[gnu::noinline]] NodePtr calleeName(int32_t line);
    [[gnu::noinline]] NodePtr member(NodePtr e);
    [[gnu::noinline]] bool binaryTail(NodePtr& left, int min);
    [[gnu::noinline]] NodePtr unaryOperator();
    [[gnu::noinline]] NodePtr vectorRest(NodePtr e, int32_t line);
    NodePtr funcRefAfterName(int32_t line);
    bool startsCall() const;
    bool bracketsStartCall() const;
    NodePtr call(NodePtr self);

    std::vector<Token> toks_;
    std::string file_;
    size_t pos_ = 0;
    bool developer_ = false;
    int depth_ = 0;
};

NodePtr Parser::file() {
    NodePtr root = make(NodeKind::File);
    // "/#" and "#/" met between functions only switch developer_, which function() records on each
    // function that follows.
    while (cur().kind != Tok::End) {
        if (isPunct("#")) {
            next();
            std::string word = expect(Tok::Ident, "directive").text;
            if (word == "include") {
                const Token& path = next();
                // An include path may lex as a plain name or as a path token.
                if (path.kind != Tok::Ident && path.kind != Tok::Path) fail("expected include path");
                root->add(makeAt(NodeKind::Include, path.text, path.line));
                expectPunct(";");
            } else if (word == "using_animtree") {
                expectPunct("(");
                const Token& name = expect(Tok::String, "animtree name");
                root->add(makeAt(NodeKind::UsingAnimtree, name.text, name.line));
                expectPunct(")");
                expectPunct(";");
            } else {
                fail("unknown directive #" + word);
            }
        } else if (isPunct("/#")) {
            next();
            developer_ = true;
        } else if (isPunct("#/")) {
            next();
            developer_ = false;
        } else {
            root->add(function());
        }
    }
    return root;
}

NodePtr Parser::function() {
    const Token& name = expect(Tok::Ident, "function name");
    NodePtr fn = makeAt(NodeKind::Function, name.text, name.line);
    fn->developer = developer_;
    expectPunct("(");
    // Parameters go into a Block named "params" holding one Id per name, so a Function node's
    // first child is always its parameters and its second the body.
    NodePtr params = make(NodeKind::Block, "params");
    if (!isPunct(")")) {
        for (;;) {
            if (cur().kind != Tok::Ident) fail("expected parameter");
            std::string param = next().text;
            params->add(make(NodeKind::Id, std::move(param)));
            if (!isPunct(",")) break;
            next();
        }
    }
    expectPunct(")");
    fn->add(std::move(params));
    fn->add(block());
    return fn;
}

NodePtr Parser::block() {
    NodePtr b = make(NodeKind::Block);
    expectPunct("{");
    while (!isPunct("}")) {
        if (cur().kind == Tok::End) fail("unexpected end of file in block");
        b->add(statement());
    }
    next();
    return b;
}

NodePtr Parser::statement() {
    // Each statement adds one level for its lifetime, so blocks and ifs nested too deeply fail
    // instead of exhausting the stack.
    Nest nest(*this);
    if (cur().kind == Tok::Ident) {
        const std::string& w = cur().text;
        if (w == "if") return ifStatement();
        if (w == "while") return whileStatement();
        if (w == "for") return forStatement();
        if (w == "switch") return switchStatement();
        // keywordStatement returns null for any other word, and the word is then parsed as the
        // start of an expression statement.
        if (NodePtr n = keywordStatement()) return n;
    }
    if (isPunct("{")) return block();
    if (isPunct(";")) {
        next();
        return make(NodeKind::Empty);
    }
    if (isPunct("/#")) return devBlock();
    return exprStatement();
}

NodePtr Parser::ifStatement() {
    NodePtr n = make(NodeKind::If);
    next();
    expectPunct("(");
    n->add(ternaryFree(0));
    expectPunct(")");
    n->add(statement());
    if (isWord("else")) {
        next();
        n->add(statement());
    }
    return n;
}

NodePtr Parser::whileStatement() {
    NodePtr n = make(NodeKind::While);
    next();
    expectPunct("(");
    n->add(ternaryFree(0));
    expectPunct(")");
    n->add(statement());
    return n;
}

// The keyword statements that end in ";", or null.
NodePtr Parser::keywordStatement() {
    static constexpr std::pair<const char*, NodeKind> kBare[] = {
        {"break", NodeKind::Break},
        {"continue", NodeKind::Continue},
        {"breakpoint", NodeKind::Breakpoint},
        {"waittillframeend", NodeKind::WaitTillFrameEnd},
    };
    const std::string& w = cur().text;
    NodePtr n;
    // The table words are distinct, so at most one entry matches; the words here take no operand.
    for (const auto& [word, kind] : kBare) {
        if (w == word) {
            n = make(kind);
            next();
        }
    }
    if (w == "return") {
        n = make(NodeKind::Return);
        next();
        // return may stand alone, but wait always parses an operand.
        if (!isPunct(";")) n->add(ternaryFree(0));
    } else if (w == "wait") {
        n = make(NodeKind::Wait);
        next();
        n->add(ternaryFree(0));
    }
    if (n) expectPunct(";");
    return n;
}

NodePtr Parser::devBlock() {
    NodePtr n = make(NodeKind::Dev);
    next();
    // Inside a function, a "/#" block becomes a Dev node grouping its statements, unlike at file
    // level, where it only sets a flag.
    while (!isPunct("#/")) {
        if (cur().kind == Tok::End) fail("unterminated /# block");
        n->add(statement());
    }
    next();
    return n;
}

NodePtr Parser::exprStatement() {
    NodePtr n = make(NodeKind::Expr);
    n->add(simpleStatementExpr());
    if (isPunct(";")) {
        next();
    } else if (cur().line <= toks_[pos_ - 1].line) {
        // A missing ";" is accepted only at the end of a line.
        fail("expected ';'");
    }
    return n;
}

NodePtr Parser::forStatement() {
    NodePtr n = make(NodeKind::For);
    next();
    expectPunct("(");
    // An empty part is stored as an Empty node, so a For node always has four children: init,
    // condition, step and body.
    n->add(isPunct(";") ? make(NodeKind::Empty) : simpleStatementExpr());
    expectPunct(";");
    n->add(isPunct(";") ? make(NodeKind::Empty) : ternaryFree(0));
    expectPunct(";");
    n->add(isPunct(")") ? make(NodeKind::Empty) : simpleStatementExpr());
    expectPunct(")");
    n->add(statement());
    return n;
}

NodePtr Parser::switchStatement() {
    NodePtr n = make(NodeKind::Switch);
    next();
    expectPunct("(");
    n->add(ternaryFree(0));
    expectPunct(")");
    expectPunct("{");
    NodePtr body = make(NodeKind::Block);
    while (!isPunct("}")) {
        if (cur().kind == Tok::End) fail("unterminated switch");
        // Case and Default labels are flat siblings of the statements that follow them in one body
        // Block; a Case holds its value expression, and a Default holds nothing.
        if (isWord("case")) {
            NodePtr c = make(NodeKind::Case);
            next();
            c->add(ternaryFree(0));
            expectPunct(":");
            body->add(std::move(c));
        } else if (isWord("default")) {
            body->add(make(NodeKind::Default));
            next();
            expectPunct(":");
        } else {
            body->add(statement());
        }
    }
    next();
    n->add(std::move(body));
    return n;
}

NodePtr Parser::simpleStatementExpr() {
    // Assignment and ++/-- exist only here, so they cannot appear inside a larger expression; the
    // right side of "=" is a plain expression, so "a = b = c" stops at the second "=".
    if (isPunct("++") || isPunct("--")) {
        std::string op = next().text;
        NodePtr n = make(NodeKind::Pre, std::move(op));
        n->add(postfix());
        return n;
    }
    NodePtr e = ternaryFree(0);
    if (cur().kind == Tok::Punct) {
        for (const char* op : kAssignOps) {
            if (cur().text != op) continue;
            next();
            NodePtr n = make(NodeKind::Assign, op);
            n->add(std::move(e));
            n->add(ternaryFree(0));
            return n;
        }
        if (isPunct("++") || isPunct("--")) {
            std::string op = next().text;
            NodePtr n = make(NodeKind::Post, std::move(op));
            n->add(std::move(e));
            return n;
        }
    }
    return e;
}

// Precedence climbing: the right operand of an operator of level L is parsed with minimum L + 1,
// so same-level operators group to the left; in a - b - c the inner call stops at the second "-"
// (level 9 < 10), giving ((a - b) - c). No conditional operator is parsed.
NodePtr Parser::ternaryFree(int min) {
    NodePtr left = unary();
    int chain = 0;
    while (binaryTail(left, min)) ++chain;
    // Each operator in a chain raised the depth once while the left-nested tree grew, so a long
    // flat chain also counts toward the limit; the levels are released only once the whole chain
    // is built.
    depth_ -= chain;
    return left;
}

// Extends left by one binary operator of at least level min; false when none follows.
bool Parser::binaryTail(NodePtr& left, int min) {
    if (cur().kind != Tok::Punct) return false;
    int level = 0;
    for (const BinaryLevel& b : kBinaryLevels)
        if (cur().text == b.op) level = b.level;
    // The table entries are distinct, so the loop finds at most one level; a punctuation mark
    // absent from the table, such as ")", ends the expression.
    if (level == 0 || level < min) return false;
    std::string op = next().text;
    deeper();
    NodePtr bin = make(NodeKind::Bin, std::move(op));
    NodePtr right = ternaryFree(level + 1);
    bin->add(std::move(left));
    bin->add(std::move(right));
    left = std::move(bin);
    return true;
}

NodePtr Parser::unary() {
    Nest nest(*this);
    // A prefix operator applies to a whole postfix expression and binds tighter than any binary
    // one: -a.b * c parses as (-(a.b)) * c.
    if (isPunct("!") || isPunct("-") || isPunct("~")) return unaryOperator();
    return postfix();
}

NodePtr Parser::unaryOperator() {
    std::string op = next().text;
    NodePtr n = make(NodeKind::Un, std::move(op));
    n->add(unary());
    return n;
}

// A call starts with an optional "thread", then "[[" for a call through a reference, a name or
// path followed by "(" or "::", or "::" name "(".
bool Parser::startsCall() const {
    size_t p = isWord("thread") ? 1 : 0;
    const Token& t = tok(p);
    if (t.kind == Tok::Punct && t.text == "[[") return true;
    if (t.kind == Tok::Ident || t.kind == Tok::Path) return isPunct("(", p + 1) || isPunct("::", p + 1);
    return isPunct("::", p) && tok(p + 1).kind == Tok::Ident && isPunct("(", p + 2);
}

// From the current "[[": a method call through a reference, or two opening brackets.
bool Parser::bracketsStartCall() const {
    // "[[" counts as two levels and "]]" as two; the scan ends at the first closing bracket that
    // brings the depth to zero or below, and it is a call only if the brackets balance exactly
    // there and "(" follows: "[[f]](x)" is a call, while reaching ";" or the end first means two
    // opening brackets.
    int depth = 0;
    for (size_t i = 0;; ++i) {
        const Token& t = tok(i);
        if (t.kind == Tok::End) return false;
        if (t.kind != Tok::Punct) continue;
        if (t.text == ";") return false;
        if (t.text == "[") depth += 1;
        else if (t.text == "[[") depth += 2;
        else if (t.text == "]") depth -= 1;
        else if (t.text == "]]") depth -= 2;
        else continue;
        if ((t.text == "]" || t.text == "]]") && depth <= 0) return depth == 0 && isPunct("(", i + 1);
    }
}

NodePtr Parser::call(NodePtr self) {
    // The children are the receiver (Empty when none), then the callee (an expression for a
    // reference call, else a FuncRef), then the arguments in order.
    NodePtr n = make(NodeKind::Call);
    if (isWord("thread")) {
        next();
        n->thread = true;
    }
    n->add(self ? std::move(self) : make(NodeKind::Empty));
    if (isPunct("[[")) {
        next();
        n->pointer = true;
        n->add(ternaryFree(0));
        // The closing may also arrive as two "]" tokens when an index inside the reference
        // expression split a "]]".
        if (isPunct("]]")) {
            next();
        } else {
            expectPunct("]");
            expectPunct("]");
        }
    } else {
        n->add(calleeName(n->line));
    }
    expectPunct("(");
    if (!isPunct(")")) {
        for (;;) {
            n->add(ternaryFree(0));
            if (!isPunct(",")) break;
            next();
        }
    }
    expectPunct(")");
    return n;
}

// The named callee of a call: "::" name, a name, or a qualified name.
NodePtr Parser::calleeName(int32_t line) {
    std::string name;
    if (isPunct("::")) {
        next();
        // The result is "::f", "f" or "p::f", where p is a name or path.
        name = "::" + expect(Tok::Ident, "function").text;
    } else {
        name = next().text;
        if (isPunct("::")) {
            next();
            name += "::" + expect(Tok::Ident, "function").text;
        }
    }
    return makeAt(NodeKind::FuncRef, std::move(name), line);
}

// The current token is a name and the next "::".
NodePtr Parser::funcRefAfterName(int32_t line) {
    std::string name = next().text;
    next();
    name += "::" + expect(Tok::Ident, "function").text;
    return makeAt(NodeKind::FuncRef, std::move(name), line);
}

NodePtr Parser::primary() {
    switch (cur().kind) {
    case Tok::Ident: return identPrimary();
    case Tok::Int:
    case Tok::Float:
    case Tok::String:
    case Tok::IString:
    case Tok::AnimName: return literal();
    case Tok::Path: return pathPrimary();
    case Tok::Punct:
        if (isPunct("(")) return parenPrimary();
        return punctPrimary();
    default: fail("unexpected token in expression");
    }
}

NodePtr Parser::identPrimary() {
    // A name followed by "::" is a call only when "(" sits three tokens ahead: "m::f(" calls,
    // "m::f" alone becomes a FuncRef, although startsCall would report both as calls.
    bool qualifiedRef = isPunct("::", 1) && !isPunct("(", 3);
    if (startsCall() && !qualifiedRef) return call(nullptr);
    if (isPunct("::", 1)) return funcRefAfterName(cur().line);
    static constexpr std::pair<const char*, NodeKind> kWords[] = {
        {"true", NodeKind::True},   {"false", NodeKind::False}, {"undefined", NodeKind::Undefined},
        {"self", NodeKind::Self},   {"level", NodeKind::Level}, {"game", NodeKind::Game},
        {"anim", NodeKind::Anim},
    };
    NodeKind kind = NodeKind::Id;
    // These words keep their text but get their own node kinds; any other name becomes an Id.
    for (const auto& [word, k] : kWords)
        if (cur().text == word) kind = k;
    NodePtr n = make(kind, cur().text);
    next();
    return n;
}

NodePtr Parser::literal() {
    static constexpr NodeKind kLiteral[] = {NodeKind::Int, NodeKind::Float, NodeKind::Str, NodeKind::IStr,
                                            NodeKind::AnimRef};
    // The table is indexed by the distance from Tok::Int, so Int, Float, String, IString and
    // AnimName must stay consecutive and in this order in Tok.
    NodePtr n = make(kLiteral[static_cast<int>(cur().kind) - static_cast<int>(Tok::Int)], cur().text);
    next();
    return n;
}

NodePtr Parser::pathPrimary() {
    // A path token can only begin a function reference or a call; anything else fails.
    if (isPunct("::", 1) && !isPunct("(", 3)) return funcRefAfterName(cur().line);
    if (startsCall()) return call(nullptr);
    fail("unexpected path");
}

// "(": a parenthesized expression or a vector literal.
NodePtr Parser::parenPrimary() {
    int32_t line = cur().line;
    next();
    NodePtr e = ternaryFree(0);
    // Without a comma this is a parenthesized expression; with one it must be a three-part vector:
    // "(1, 2, 3)" gives Vec, while "(1, 2)" fails at the ")" where a second comma is expected.
    if (!isPunct(",")) {
        expectPunct(")");
        return e;
    }
    return vectorRest(std::move(e), line);
}

NodePtr Parser::vectorRest(NodePtr e, int32_t line) {
    next();
    NodePtr v = makeAt(NodeKind::Vec, line);
    v->add(std::move(e));
    v->add(ternaryFree(0));
    expectPunct(",");
    v->add(ternaryFree(0));
    expectPunct(")");
    return v;
}

NodePtr Parser::punctPrimary() {
    int32_t line = cur().line;
    if (isPunct("#")) {
        next();
        // "#" inside an expression is accepted only as "#animtree".
        if (expect(Tok::Ident, "animtree").text != "animtree") fail("expected #animtree");
        return makeAt(NodeKind::AnimTree, line);
    }
    // "::f(" is a call and "::f" alone a function reference.
    if (isPunct("::")) {
        if (isPunct("(", 2)) return call(nullptr);
        next();
        return makeAt(NodeKind::FuncRef, "::" + expect(Tok::Ident, "function").text, line);
    }
    if (isPunct("[[")) return call(nullptr);
    // The only array literal is an empty "[]".
    if (isPunct("[")) {
        NodePtr n = make(NodeKind::Array);
        next();
        expectPunct("]");
        return n;
    }
    fail("unexpected token in expression");
}

NodePtr Parser::postfix() {
    NodePtr e = primary();
    int chain = 0;
    // Each suffix nests the tree one level deeper, so the chain raises the depth once per suffix,
    // as binary chains do, and is released at the end.
    while (suffix(e)) {
        ++chain;
        deeper();
    }
    depth_ -= chain;
    return e;
}

NodePtr Parser::member(NodePtr e) {
    next();
    if (cur().kind != Tok::Ident) fail("expected field name");
    const Token& name = next();
    // A ".size" suffix becomes a Size node, and any other name a Member node; either way the
    // object expression is the only child.
    NodePtr n = makeAt(name.text == "size" ? NodeKind::Size : NodeKind::Member, name.text, name.line);
    n->add(std::move(e));
    return n;
}

// Wraps e in one suffix; false when none follows.
bool Parser::suffix(NodePtr& e) {
    // A "[[" that does not start a reference call is split, so "a[[...]...]" reads as an index
    // whose key begins with "[".
    if (isPunct("[[") && !bracketsStartCall()) splitBracket("[");
    NodePtr wrapped;
    if (isPunct(".")) {
        wrapped = member(std::move(e));
    } else if (isPunct("[")) {
        next();
        wrapped = make(NodeKind::Index);
        wrapped->add(std::move(e));
        wrapped->add(ternaryFree(0));
        // A "]]" closing a nested index, as in a[b[c]], is split so that each index consumes one
        // "]".
        if (isPunct("]]")) splitBracket("]");
        expectPunct("]");
    } else if (startsCall()) {
        wrapped = call(std::move(e));
    } else {
        return false;
    }
    e = std::move(wrapped);
    return true;
}

// Prints each node as "(kind[:thread][:ptr] [text] children...)"; the call above prints as
// "(call:thread (self self) (funcref foo))".
void dump(const Node& n, std::string& out) {
    out += '(';
    out += nodeKindName(n.kind);
    if (n.thread) out += ":thread";
    if (n.pointer) out += ":ptr";
    if (!n.text.empty()) {
        out += ' ';
        out += n.text;
    }
    for (const auto& c : n.children) {
        out += ' ';
        dump(*c, out);
    }
    out += ')';
}

}  // namespace

const char* nodeKindName(NodeKind kind) {
    int k = static_cast<int>(kind);
    // A value outside the table's range prints as "?".
    return k >= 0 && k < kNodeKindCount ? kNodeKindNames[k] : "?";
}

std::string dumpTree(const Node& node) {
    std::string out;
    dump(node, out);
    return out;
}

std::unique_ptr<Node> parseScript(std::string_view source, const std::string& fileName) {
    // The whole source is lexed before parsing begins, and the first error ends the parse with a
    // thrown ParseError rather than a partial tree.
    Parser parser(Lexer(source, fileName).run(), fileName);
    return parser.file();
}

}  // namespace tlm::script
