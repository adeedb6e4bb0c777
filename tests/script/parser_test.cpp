/*
 * Tests the script lexer and parser by parsing sources and comparing the trees printed by dumpTree
 * with expected S-expression text. Parse failures are caught as ParseError and compared by their
 * full message. The body helper wraps statements in a function so that statement trees can be
 * checked without the file and function layers around them. Further tests cover node line numbers,
 * the developer flag on functions inside /# #/, raw lexer tokens, the nesting-depth limit and node
 * kind names.
 */
#include "script/lexer.hpp"
#include "script/parser.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tlm::script;

namespace {

// The printed statements of a function body holding the snippet.
std::string body(const std::string& statements) {
    auto file = parseScript("f()\n{\n" + statements + "\n}\n", "t.gsc");
    const Node& block = file->child(0).child(1);
    std::string out;
    // Top-level statements are joined by one space, so "break; continue;" prints as "(break)
    // (continue)".
    for (const auto& s : block.children) {
        if (!out.empty()) out += ' ';
        out += dumpTree(*s);
    }
    return out;
}

// Returns "(no error)" when the source parses, so that a case expected to fail shows a readable
// mismatch. Exceptions other than ParseError are not caught and fail the test.
std::string parseErrorOf(const std::string& source) {
    try {
        parseScript(source, "f.gsc");
    } catch (const ParseError& e) {
        return e.what();
    }
    return "(no error)";
}

// Pairs a source with its expected dump; in the Errors test the second field holds the expected
// message instead.
struct Snippet {
    const char* source;
    const char* tree;
};

}  // namespace

// The cases pin context-dependent parsing. "%b" after "=" or "(" or "," is an animref, but after
// an operand such as "a" or "(a)" it is modulo. "-" binds tighter than "*", and "a - b - c" groups
// to the left. "||" sits below "&&", "&&" below "+", and "|" below "^" below "&". "<<" binds
// tighter than "<", which binds tighter than "==". "foo()" with no semicolon, followed by
// "bar();", becomes a call of bar on foo()'s result.
TEST(ScriptParser, StatementTrees) {
    const Snippet cases[] = {
        {"foo(1);", "(expr (call (empty) (funcref foo) (int 1)))"},
        {"x = %b;", "(expr (assign = (id x) (animref b)))"},
        {"x = a %b;", "(expr (assign = (id x) (bin % (id a) (id b))))"},
        {"x = (a) %b;", "(expr (assign = (id x) (bin % (id a) (id b))))"},
        {"x = f(%run, %walk);", "(expr (assign = (id x) (call (empty) (funcref f) (animref run) (animref walk))))"},
        {"return %a;", "(return (animref a))"},
        {"a[b[c]] = 1;", "(expr (assign = (index (id a) (index (id b) (id c))) (int 1)))"},
        {"x = a[ [[f]]() ];", "(expr (assign = (id x) (index (id a) (call:ptr (empty) (id f)))))"},
        {"self [[f]](x);", "(expr (call:ptr (self self) (id f) (id x)))"},
        {"x = a[[b]]();", "(expr (assign = (id x) (call:ptr (id a) (id b))))"},
        {"[[ level.f ]]();", "(expr (call:ptr (empty) (member f (level level))))"},
        {"x = a[b[c[d]]];", "(expr (assign = (id x) (index (id a) (index (id b) (index (id c) (id d))))))"},
        {"thread foo();", "(expr (call:thread (empty) (funcref foo)))"},
        {"self thread foo(a, b);", "(expr (call:thread (self self) (funcref foo) (id a) (id b)))"},
        {"self thread [[f]]();", "(expr (call:thread:ptr (self self) (id f)))"},
        {"maps\\mp\\_utility::foo();", "(expr (call (empty) (funcref maps\\mp\\_utility::foo)))"},
        {"x = maps\\mp\\_utility::foo;", "(expr (assign = (id x) (funcref maps\\mp\\_utility::foo)))"},
        {"other::foo();", "(expr (call (empty) (funcref other::foo)))"},
        {"x = other::foo;", "(expr (assign = (id x) (funcref other::foo)))"},
        {"::foo();", "(expr (call (empty) (funcref ::foo)))"},
        {"x = ::foo;", "(expr (assign = (id x) (funcref ::foo)))"},
        {"x = (1, 2, 3);", "(expr (assign = (id x) (vec (int 1) (int 2) (int 3))))"},
        {"x = ((1));", "(expr (assign = (id x) (int 1)))"},
        {"x = [];", "(expr (assign = (id x) (array)))"},
        {"x = -1;", "(expr (assign = (id x) (un - (int 1))))"},
        {"x = a - -1;", "(expr (assign = (id x) (bin - (id a) (un - (int 1)))))"},
        {"x = -a * b;", "(expr (assign = (id x) (bin * (un - (id a)) (id b))))"},
        {"x = !!a;", "(expr (assign = (id x) (un ! (un ! (id a)))))"},
        {"x = a - b - c;", "(expr (assign = (id x) (bin - (bin - (id a) (id b)) (id c))))"},
        {"x = a + b * c || d && e;",
         "(expr (assign = (id x) (bin || (bin + (id a) (bin * (id b) (id c))) (bin && (id d) (id e)))))"},
        {"x = ~a | b ^ c & d;",
         "(expr (assign = (id x) (bin | (un ~ (id a)) (bin ^ (id b) (bin & (id c) (id d))))))"},
        {"x = a << 1 == b < c;",
         "(expr (assign = (id x) (bin == (bin << (id a) (int 1)) (bin < (id b) (id c)))))"},
        {"x = a % b / c;", "(expr (assign = (id x) (bin / (bin % (id a) (id b)) (id c))))"},
        {"x >>= 2;", "(expr (assign >>= (id x) (int 2)))"},
        {"x <<= 2;", "(expr (assign <<= (id x) (int 2)))"},
        {"x %= 2;", "(expr (assign %= (id x) (int 2)))"},
        {"i++;", "(expr (post ++ (id i)))"},
        {"--a.b;", "(expr (pre -- (member b (id a))))"},
        {"a.b.size = 1;", "(expr (assign = (size size (member b (id a))) (int 1)))"},
        {"x = level.foo[0];", "(expr (assign = (id x) (index (member foo (level level)) (int 0))))"},
        {"x = a[b][c];", "(expr (assign = (id x) (index (index (id a) (id b)) (id c))))"},
        {"foo()\nx = 1;", "(expr (call (empty) (funcref foo))) (expr (assign = (id x) (int 1)))"},
        {"foo()\nbar();", "(expr (call (call (empty) (funcref foo)) (funcref bar)))"},
        {"self waittill(\"x\", a);", "(expr (call (self self) (funcref waittill) (str x) (id a)))"},
        {"if (a) b(); else { c(); }",
         "(if (id a) (expr (call (empty) (funcref b))) (block (expr (call (empty) (funcref c)))))"},
        {"if (a) if (b) c(); else d();",
         "(if (id a) (if (id b) (expr (call (empty) (funcref c))) (expr (call (empty) (funcref d)))))"},
        {"while (1) wait 0.05;", "(while (int 1) (wait (float 0.05)))"},
        {"for (;;) {}", "(for (empty) (empty) (empty) (block))"},
        {"for (i = 0; i < n; i++) x += i;",
         "(for (assign = (id i) (int 0)) (bin < (id i) (id n)) (post ++ (id i)) (expr (assign += (id x) (id i))))"},
        {"switch (x) { case 1: case \"a\": break; default: return; }",
         "(switch (id x) (block (case (int 1)) (case (str a)) (break) (default) (return)))"},
        {"switch (x) { case -1: f(); }", "(switch (id x) (block (case (un - (int 1))) (expr (call (empty) (funcref f)))))"},
        {"return a;", "(return (id a))"},
        {"break; continue; breakpoint; waittillframeend;", "(break) (continue) (breakpoint) (waittillframeend)"},
        {"/# println(1); #/", "(dev (expr (call (empty) (funcref println) (int 1))))"},
        {";", "(empty)"},
        {"{ }", "(block)"},
        {"x = &\"KEY_NAME\";", "(expr (assign = (id x) (istr KEY_NAME)))"},
        {"x = #animtree;", "(expr (assign = (id x) (animtree)))"},
        {"x = true + false + undefined + game + anim + self;",
         "(expr (assign = (id x) (bin + (bin + (bin + (bin + (bin + (true true) (false false)) "
         "(undefined undefined)) (game game)) (anim anim)) (self self))))"},
        {"x = \"a\\\"b\\n\\t\\\\\\q\";", "(expr (assign = (id x) (str a\"b\n\t\\q)))"},
        {"x = 1.2.3 + .5;", "(expr (assign = (id x) (bin + (float 1.2.3) (float .5))))"},
        {"x = a/*c*/+ b; // note", "(expr (assign = (id x) (bin + (id a) (id b))))"},
        {"x = thread foo();", "(expr (assign = (id x) (call:thread (empty) (funcref foo))))"},
        {"thread = 2;", "(expr (assign = (id thread) (int 2)))"},
        {"x = foo().bar;", "(expr (assign = (id x) (member bar (call (empty) (funcref foo)))))"},
        {"x = a.Size;", "(expr (assign = (id x) (member Size (id a))))"},
        {"x = If;", "(expr (assign = (id x) (id If)))"},
    };
    // Every case runs even after a failure, since EXPECT_EQ does not stop the loop.
    for (const Snippet& c : cases) {
        // Adds the source to any failure message so that the failing case can be found.
        SCOPED_TRACE(c.source);
        EXPECT_EQ(body(c.source), c.tree);
    }
}

// An empty source gives "(file)". Each function has a params block and a body block. A function
// wrapped in /# #/ at file level stays in the tree as an ordinary function node.
TEST(ScriptParser, FileTrees) {
    const Snippet cases[] = {
        {"", "(file)"},
        {"#include maps\\mp\\_utility;\n#using_animtree(\"generic_human\");\nmain() {}",
         "(file (include maps\\mp\\_utility) (using_animtree generic_human) (function main (block params) (block)))"},
        {"#include common;", "(file (include common))"},
        {"f(a, b) { }", "(file (function f (block params (id a) (id b)) (block)))"},
        {"/# a() {} #/ b() {}",
         "(file (function a (block params) (block)) (function b (block params) (block)))"},
    };
    for (const Snippet& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(dumpTree(*parseScript(c.source, "t.gsc")), c.tree);
    }
}

TEST(ScriptParser, EmptyFileTakesTheLastLine) {
    EXPECT_EQ(parseScript("", "t.gsc")->line, 1);
    auto file = parseScript("// one\n/* two\nthree */\n", "t.gsc");
    EXPECT_EQ(file->line, 4);
    EXPECT_TRUE(file->children.empty());
}

TEST(ScriptParser, DeveloperFunctions) {
    auto file = parseScript("a() {}\n/#\nb() {}\n#/\nc() {}\n/#\nd() {}\ne() {}\n", "t.gsc");
    ASSERT_EQ(file->children.size(), 5u);
    const bool expected[] = {false, true, false, true, true};
    // The function's text is streamed into the failure message to show which function had the
    // wrong flag.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(file->child(i).developer, expected[i]) << file->child(i).text;
}

TEST(ScriptParser, NodeLines) {
    auto file = parseScript(
        "f(a,\n b\n)\n{\n"                // function on line 1, params a (next token on 1), b (next on 3)
        "  x = \"two\nlines\";\n"         // line 5 - 6
        "  y =\n 1;\n"                    // line 7 - 8: assign takes the token after "="
        "  z = a\n - b;\n"                // line 9 - 10
        "}\n",
        "t.gsc");
    // The function node takes the line of its name.
    const Node& fn = file->child(0);
    EXPECT_EQ(fn.line, 1);
    EXPECT_EQ(fn.child(0).child(0).line, 1);
    EXPECT_EQ(fn.child(0).child(1).line, 3);
    const Node& body = fn.child(1);
    // The body block takes the line of its '{'.
    EXPECT_EQ(body.line, 4);
    EXPECT_EQ(body.child(0).line, 5);
    EXPECT_EQ(body.child(1).line, 7);
    EXPECT_EQ(body.child(1).child(0).line, 8);
    EXPECT_EQ(body.child(2).child(0).child(1).line, 10);
}

TEST(ScriptParser, LexerTokensAndLines) {
    // The input mixes token kinds whose lexing depends on the characters around them: "]]", "%z",
    // a string holding a newline, a backslash path, &"k" and "%=".
    auto toks = Lexer("a[b[c]] = %z \"x\ny\" q\\r 2 &\"k\" %=", "t.gsc").run();
    // "]]" comes out as a single Punct token, so the parser itself must split it for nested
    // indexes such as a[b[c]]. "%z" after "=" is an AnimName, "q\r" a Path and &"k" an IString.
    // The list always ends with an End token whose text is empty.
    const std::pair<Tok, const char*> expected[] = {
        {Tok::Ident, "a"},   {Tok::Punct, "["},      {Tok::Ident, "b"},     {Tok::Punct, "["},
        {Tok::Ident, "c"},   {Tok::Punct, "]]"},     {Tok::Punct, "="},     {Tok::AnimName, "z"},
        {Tok::String, "x\ny"}, {Tok::Path, "q\\r"}, {Tok::Int, "2"},       {Tok::IString, "k"},
        {Tok::Punct, "%="},  {Tok::End, ""},
    };
    // ASSERT stops the test here so that the index loop cannot run past either array.
    ASSERT_EQ(toks.size(), std::size(expected));
    for (size_t i = 0; i < toks.size(); ++i) {
        EXPECT_EQ(toks[i].kind, expected[i].first) << i;
        EXPECT_EQ(toks[i].text, expected[i].second) << i;
    }
    EXPECT_EQ(toks[8].line, 1);
    EXPECT_EQ(toks[9].line, 2);
    EXPECT_EQ(toks.back().line, 2);
}

TEST(ScriptParser, Errors) {
    const Snippet cases[] = {
        {"f() { a b }", "f.gsc:1: expected ';' (at 'b')"},
        {"f() { a = b = c; }", "f.gsc:1: expected ';' (at '=')"},
        {"f() {\n x = \"abc", "f.gsc:2: unterminated string"},
        {"f() {\n x = \"a\nb\\", "f.gsc:2: unterminated string"},
        {"#include \"x\";", "f.gsc:1: expected include path (at ';')"},
        {"#foo;", "f.gsc:1: unknown directive #foo (at ';')"},
        {"#using_animtree(x);", "f.gsc:1: expected animtree name (at 'x')"},
        {"#using_animtree(\"x\")", "f.gsc:1: expected ';' (at '')"},
        {"# 1", "f.gsc:1: expected directive (at '1')"},
        {"1() {}", "f.gsc:1: expected function name (at '1')"},
        {"f(1) {}", "f.gsc:1: expected parameter (at '1')"},
        {"f(a,) {}", "f.gsc:1: expected parameter (at ')')"},
        {"f(a b) {}", "f.gsc:1: expected ')' (at 'b')"},
        {"f() x", "f.gsc:1: expected '{' (at 'x')"},
        {"f() {", "f.gsc:1: unexpected end of file in block (at '')"},
        {"f() { switch (x) { case 1: ", "f.gsc:1: unterminated switch (at '')"},
        {"f() { switch (x) { case 1 x } }", "f.gsc:1: expected ':' (at 'x')"},
        {"f() { /# x(); ", "f.gsc:1: unterminated /# block (at '')"},
        {"f() { x = ); }", "f.gsc:1: unexpected token in expression (at ')')"},
        {"f() { x = a\\b; }", "f.gsc:1: unexpected path (at 'a\\b')"},
        {"f() { x = #foo; }", "f.gsc:1: expected #animtree (at ';')"},
        {"f() { x = #; }", "f.gsc:1: expected animtree (at ';')"},
        {"f() { x = a.(; }", "f.gsc:1: expected field name (at '(')"},
        {"f() { x = (1, 2); }", "f.gsc:1: expected ',' (at ')')"},
        {"f() { x = [1]; }", "f.gsc:1: expected ']' (at '1')"},
        {"f() { foo [[bar]]; }", "f.gsc:1: expected ']' (at 'bar')"},
        {"f() { break }", "f.gsc:1: expected ';' (at '}')"},
        {"f() { return\n}", "f.gsc:2: unexpected token in expression (at '}')"},
        {"f() { x = foo::1; }", "f.gsc:1: expected function (at '1')"},
        {"f() { if x }", "f.gsc:1: expected '(' (at 'x')"},
        {"f() { x = a[1; }", "f.gsc:1: expected ']' (at ';')"},
        {"f() { [[a]; }", "f.gsc:1: expected ']' (at ';')"},
        {"f() { x = +1; }", "f.gsc:1: unexpected token in expression (at '+')"},
        {"f() {\n\n x = ; }", "f.gsc:3: unexpected token in expression (at ';')"},
        {"f() { x = $; }", "f.gsc:1: unexpected token in expression (at '$')"},
    };
    for (const Snippet& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(parseErrorOf(c.source), c.tree);
    }
}

// ParseError exposes the line as a field, and the message uses the given path as written, slashes
// included.
TEST(ScriptParser, ErrorKeepsTheLine) {
    try {
        parseScript("f()\n{\n\n  a b;\n}\n", "maps/x.gsc");
        FAIL() << "no error";
    } catch (const ParseError& e) {
        EXPECT_EQ(e.line, 4);
        EXPECT_STREQ(e.what(), "maps/x.gsc:4: expected ';' (at 'b')");
    }
}

TEST(ScriptParser, DeepNestingFailsWithAParseError) {
    const int n = 20000;
    const std::string deep[] = {
        "f() {\n x = " + std::string(n, '(') + "1" + std::string(n, ')') + ";\n}",
        "f() {\n" + std::string(n, '{') + std::string(n, '}') + "\n}",
        [&] {
            std::string s = "f() {\n";
            for (int i = 0; i < n; ++i) s += "if (1) ";
            return s + "x();\n}";
        }(),
        "f() {\n x = " + std::string(n, '!') + "1;\n}",
        [&] {
            std::string s = "f() {\n x = 1";
            for (int i = 0; i < n; ++i) s += " + 1";
            return s + ";\n}";
        }(),
        [&] {
            std::string s = "f() {\n x = a";
            for (int i = 0; i < n; ++i) s += ".b";
            return s + ";\n}";
        }(),
        [&] {
            std::string s = "f() {\n x = ";
            for (int i = 0; i < n; ++i) s += "g(1, ";
            return s + "0" + std::string(n, ')') + ";\n}";
        }(),
        [&] {
            std::string s = "f() {\n x = ";
            for (int i = 0; i < n; ++i) s += "a[";
            s += "0";
            for (int i = 0; i < n; ++i) s += "]";
            return s + ";\n}";
        }(),
    };
    for (const std::string& src : deep) {
        std::string err = parseErrorOf(src);
        // rfind with position 0 only matches at the start, so this is a prefix test. The token
        // text after "(at '" is left unchecked.
        EXPECT_EQ(err.rfind("f.gsc:2: nesting too deep (at '", 0), 0u) << err;
    }
}

// At 300 levels, braces and parentheses parse without hitting the limit.
TEST(ScriptParser, ModerateNestingParses) {
    const int n = 300;
    std::string src = "f() {\n" + std::string(n, '{') + "x = " + std::string(n, '(') + "1" +
                      std::string(n, ')') + ";" + std::string(n, '}') + "\n}";
    auto file = parseScript(src, "t.gsc");
    const Node* node = &file->child(0).child(1);
    int blocks = 0;
    // Follows first children while they are non-empty blocks. The count is the function body plus
    // the 300 braces, n + 1, and the parentheses leave no node of their own.
    while (node->kind == NodeKind::Block && !node->children.empty()) {
        node = &node->child(0);
        ++blocks;
    }
    EXPECT_EQ(blocks, n + 1);
    EXPECT_EQ(dumpTree(*node), "(expr (assign = (id x) (int 1)))");
}

// Size is the last kind, at value 45. Values outside the enumerators, above or negative, yield
// "?".
TEST(ScriptParser, NodeKindNames) {
    EXPECT_STREQ(nodeKindName(NodeKind::File), "file");
    EXPECT_STREQ(nodeKindName(NodeKind::WaitTillFrameEnd), "waittillframeend");
    EXPECT_STREQ(nodeKindName(NodeKind::Size), "size");
    EXPECT_EQ(static_cast<int>(NodeKind::Size), 45);
    EXPECT_STREQ(nodeKindName(static_cast<NodeKind>(46)), "?");
    EXPECT_STREQ(nodeKindName(static_cast<NodeKind>(-1)), "?");
}
