/*
 * Checks what the script compiler emits, through VM loading, instruction listings and error
 * messages. Compiled puts a test body into f, followed by a one-parameter g, in an in-memory file,
 * and listing renders f's code for comparison. Further tests cover developer mode, function shape
 * and line numbers, #using_animtree scoping, error text, and a file that fails partway through.
 * Hand-built syntax trees reach compiler paths the parser never produces, and deep nesting tests
 * check that the compiler's depth guard agrees with the parser's limit.
 */
#include "script/compiler.hpp"
#include "script/parser.hpp"
#include "script/vm.hpp"
#include "script_fixture.hpp"

#include <gtest/gtest.h>

using namespace tlm::script;
using tlm::test::listing;
using tlm::test::ScriptFiles;

namespace {

// Compiles "f() { body }" followed by "g(a) {}" in t.gsc and gives f.
struct Compiled {
    // files must be declared before vm, because members are initialized in declaration order and
    // vm is built from files.reader().
    ScriptFiles files;
    VM vm{files.reader()};

    explicit Compiled(const std::string& body, std::optional<bool> developer = std::nullopt) {
        files.sources["t.gsc"] = "f()\n{\n" + body + "\n}\ng(a) {}\n";
        vm.defaultCompileMode = developer;
        vm.loadFile("t");
    }
    // f is the first function in the file, so it sits at index 0 and g at index 1.
    const CompiledFunction& f() const { return vm.functions[0]; }
};

// Returns the compile error text, or "(no error)" when the body compiles.
std::string compileError(const std::string& body) {
    try {
        Compiled c(body);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

struct Case {
    const char* body;
    const char* code;
};

}  // namespace

// Jump operands are instruction indexes in f. In "if (a) b = 1;", JumpIfFalse 5 lands on the
// trailing PushUndefined at index 5. Every function ends with an implicit PushUndefined; Return,
// even after an explicit return. Local names are case-insensitive, so x and X share slot 0. Each
// switch takes a hidden slot for its value before any named local, and && and || leave a bool from
// ToBool or a pushed 0 or 1.
TEST(ScriptCompiler, InstructionListings) {
    // Strings are pooled per function (the repeated "a" stays PushString 0) but floats are not.
    // Integer literals wrap to 32 bits: 4294967297 becomes 1 and 2147483648 becomes -2^31. Call
    // suffixes show f1 for self calls, f2 for thread and f3 for both. waittill called as a thread
    // function compiles as an unresolved call. Outside developer mode, /# #/ blocks, println and
    // assert vanish, leaving y assigned undefined.
    const Case cases[] = {
        {"", "PushUndefined; Return"},
        {"return;", "PushUndefined; Return; PushUndefined; Return"},
        {"x = 1 + 2 * y;", "RefLocal 0; PushInt 1; PushInt 2; LoadLocal 1; Mul; Add; Assign; PushUndefined; Return"},
        {"x += 2; x <<= 1; x %= 3;",
         "RefLocal 0; ReadRef; PushInt 2; Add; Assign; RefLocal 0; ReadRef; PushInt 1; ShiftLeft; Assign; "
         "RefLocal 0; ReadRef; PushInt 3; Mod; Assign; PushUndefined; Return"},
        {"i++; --i;",
         "RefLocal 0; ReadRef; PushInt 1; Add; Assign; RefLocal 0; ReadRef; PushInt 1; Sub; Assign; "
         "PushUndefined; Return"},
        {"x; X;", "LoadLocal 0; Pop; LoadLocal 0; Pop; PushUndefined; Return"},
        {"if (a) b = 1;", "LoadLocal 0; JumpIfFalse 5; RefLocal 1; PushInt 1; Assign; PushUndefined; Return"},
        {"if (a) b = 1; else b = 2;",
         "LoadLocal 0; JumpIfFalse 6; RefLocal 1; PushInt 1; Assign; Jump 9; RefLocal 1; PushInt 2; Assign; "
         "PushUndefined; Return"},
        {"while (a) { if (b) break; continue; }",
         "LoadLocal 0; JumpIfFalse 7; LoadLocal 1; JumpIfFalse 5; Jump 7; Jump 0; Jump 0; PushUndefined; Return"},
        {"for (i = 0; i < 3; i++) continue;",
         "RefLocal 0; PushInt 0; Assign; LoadLocal 0; PushInt 3; Less; JumpIfFalse 14; Jump 8; RefLocal 0; "
         "ReadRef; PushInt 1; Add; Assign; Jump 3; PushUndefined; Return"},
        {"for (;;) break;", "Jump 2; Jump 0; PushUndefined; Return"},
        {"switch (x) { case 1: a = 1; case 2: break; default: a = 3; }",
         "LoadLocal 1; StoreLocal 0; LoadLocal 0; PushInt 1; Equal; Not; JumpIfFalse 13; LoadLocal 0; PushInt 2; "
         "Equal; Not; JumpIfFalse 16; Jump 17; RefLocal 2; PushInt 1; Assign; Jump 20; RefLocal 2; PushInt 3; "
         "Assign; PushUndefined; Return"},
        {"switch (x) { case 1: break; }",
         "LoadLocal 1; StoreLocal 0; LoadLocal 0; PushInt 1; Equal; Not; JumpIfFalse 8; Jump 9; Jump 9; "
         "PushUndefined; Return"},
        {"switch (a) {} switch (b) {}",
         "LoadLocal 1; StoreLocal 0; Jump 3; LoadLocal 3; StoreLocal 2; Jump 6; PushUndefined; Return"},
        {"while (a) switch (b) { case 1: continue; }",
         "LoadLocal 0; JumpIfFalse 12; LoadLocal 2; StoreLocal 1; LoadLocal 1; PushInt 1; Equal; Not; "
         "JumpIfFalse 10; Jump 11; Jump 0; Jump 0; PushUndefined; Return"},
        {"x = a && b;",
         "RefLocal 0; LoadLocal 1; JumpIfFalse 6; LoadLocal 2; ToBool; Jump 7; PushInt 0; Assign; PushUndefined; "
         "Return"},
        {"x = a || b;",
         "RefLocal 0; LoadLocal 1; Not; JumpIfFalse 7; LoadLocal 2; ToBool; Jump 8; PushInt 1; Assign; "
         "PushUndefined; Return"},
        {"x = -a + !b + ~c;",
         "RefLocal 0; LoadLocal 1; Negate; LoadLocal 2; Not; Add; LoadLocal 3; Complement; Add; Assign; "
         "PushUndefined; Return"},
        {"x = a / b - c % d & e | f ^ g << h >> i;",
         "RefLocal 0; LoadLocal 1; LoadLocal 2; Div; LoadLocal 3; LoadLocal 4; Mod; Sub; LoadLocal 5; BitAnd; "
         "LoadLocal 6; LoadLocal 7; LoadLocal 8; ShiftLeft; LoadLocal 9; ShiftRight; BitXor; BitOr; Assign; "
         "PushUndefined; Return"},
        {"x = a == b != c < d > e <= f >= g;",
         "RefLocal 0; LoadLocal 1; LoadLocal 2; Equal; LoadLocal 3; LoadLocal 4; Less; LoadLocal 5; Greater; "
         "LoadLocal 6; LessEqual; LoadLocal 7; GreaterEqual; NotEqual; Assign; PushUndefined; Return"},
        {"x = \"a\" + \"a\" + &\"L\" + %run + 2.5 + 2.5;",
         "RefLocal 0; PushString 0; PushString 0; Add; PushLocalizedString 1; Add; PushAnimRef 2; Add; "
         "PushFloat 0; Add; PushFloat 1; Add; Assign; PushUndefined; Return"},
        {"x = 4294967297;", "RefLocal 0; PushInt 1; Assign; PushUndefined; Return"},
        {"x = 2147483648;", "RefLocal 0; PushInt -2147483648; Assign; PushUndefined; Return"},
        {"x = []; y = (1, 2, 3); z = true; w = false; u = undefined;",
         "RefLocal 0; NewArray; Assign; RefLocal 1; PushInt 1; PushInt 2; PushInt 3; MakeVector; Assign; "
         "RefLocal 2; PushInt 1; Assign; RefLocal 3; PushInt 0; Assign; RefLocal 4; PushUndefined; Assign; "
         "PushUndefined; Return"},
        {"x = self.Origin[0]; y = level; z = game; w = anim;",
         "RefLocal 0; PushSelf; GetField 0; PushInt 0; GetIndex; Assign; RefLocal 1; PushLevel; Assign; "
         "RefLocal 2; PushGame; Assign; RefLocal 3; PushAnim; Assign; PushUndefined; Return"},
        {"self.Origin = 1;", "PushSelf; RefField 0; PushInt 1; Assign; PushUndefined; Return"},
        {"a.b.c = 1;", "LoadLocal 0; GetField 0; RefField 1; PushInt 1; Assign; PushUndefined; Return"},
        {"level.a[1][2] = 3;",
         "PushLevel; RefField 0; PushInt 1; RefIndex; PushInt 2; RefIndex; PushInt 3; Assign; PushUndefined; "
         "Return"},
        {"level[\"Key\"] = 1; x[0] = 2;",
         "PushLevel; PushString 0; RefObjectKey; PushInt 1; Assign; RefLocal 0; PushInt 0; RefIndex; PushInt 2; "
         "Assign; PushUndefined; Return"},
        {"x = a.size;", "RefLocal 0; LoadLocal 1; Size; Assign; PushUndefined; Return"},
        {"g(1); x = g(2); self g(); thread g(); self thread g(3);",
         "PushInt 1; Call 1 1; Pop; RefLocal 0; PushInt 2; Call 1 1; Assign; PushSelf; Call 1 0 f1; Pop; "
         "Call 1 0 f2; Pop; PushSelf; PushInt 3; Call 1 1 f3; Pop; PushUndefined; Return"},
        {"x = IsDefined(a);", "RefLocal 0; LoadLocal 1; CallBuiltin 0 1; Assign; PushUndefined; Return"},
        {"nothere(1); ::Thing();",
         "PushInt 1; CallUnresolved 0 1; Pop; CallUnresolved 1 0; Pop; PushUndefined; Return"},
        {"[[a]](1); self [[a]]();",
         "PushInt 1; LoadLocal 0; CallPointer 1; Pop; PushSelf; LoadLocal 0; CallPointer 0 f1; Pop; "
         "PushUndefined; Return"},
        {"x = ::g; y = G;", "RefLocal 0; PushFunctionRef 1; Assign; RefLocal 1; LoadLocal 2; Assign; PushUndefined; Return"},
        {"self waittill(\"e\", a, b);", "PushSelf; PushString 0; WaitTill 2; StoreLocal 0; StoreLocal 1; PushUndefined; Return"},
        {"self endon(\"x\"); self notify(\"y\", 1, 2); self waittillmatch(\"a\", \"b\"); x = self Notify(\"z\");",
         "PushSelf; PushString 0; EndOn; PushSelf; PushString 1; PushInt 1; PushInt 2; Notify 3; PushSelf; "
         "PushString 2; PushString 3; WaitTillMatch; RefLocal 0; PushSelf; PushString 4; Notify 1; "
         "PushUndefined; Assign; PushUndefined; Return"},
        {"self thread waittill(\"e\"); waittill(\"e\");",
         "PushSelf; PushString 0; CallUnresolved 1 1 f3; Pop; PushString 0; CallUnresolved 1 1; Pop; "
         "PushUndefined; Return"},
        {"wait 0.05; waittillframeend; breakpoint; ;", "PushFloat 0; Wait; WaitTillFrameEnd; PushUndefined; Return"},
        {"/# x = 1; #/ println(a); y = println(b); assert(c);",
         "RefLocal 0; PushUndefined; Assign; PushUndefined; Return"},
    };
    // Each body is compiled separately in a fresh VM, so slot, string and float numbering starts
    // from zero in every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Compiled compiled(c.body);
        EXPECT_EQ(listing(compiled.f()), c.code);
    }
}

// With developer mode on, the /# #/ block and both println calls survive, and println is compiled
// as a builtin call.
TEST(ScriptCompiler, DeveloperModeKeepsDevCode) {
    Compiled c("/# x = 1; #/ println(a); y = println(b);", true);
    EXPECT_EQ(listing(c.f()),
              "RefLocal 0; PushInt 1; Assign; LoadLocal 1; CallBuiltin 5 1; Pop; RefLocal 2; LoadLocal 3; "
              "CallBuiltin 5 1; Assign; PushUndefined; Return");
}

// A script function named println takes precedence over the developer builtin and is compiled as
// an ordinary call, so it is not stripped.
TEST(ScriptCompiler, ScriptFunctionShadowsADeveloperBuiltin) {
    ScriptFiles files;
    files.sources["t.gsc"] = "f() { println(1); }\nprintln(a) {}\n";
    VM vm(files.reader());
    vm.loadFile("t");
    EXPECT_EQ(listing(vm.functions[0]), "PushInt 1; Call 1 1; Pop; PushUndefined; Return");
}

TEST(ScriptCompiler, FunctionShapeAndLines) {
    ScriptFiles files;
    files.sources["t.gsc"] = "f(a, b, A)\n{\n  c = 1;\n  return\n  a;\n}\n";
    VM vm(files.reader());
    vm.loadFile("t");
    const CompiledFunction& f = vm.functions[0];
    EXPECT_EQ(f.name, "f");
    EXPECT_EQ(f.file, "t.gsc");
    EXPECT_EQ(f.paramCount, 2);
    EXPECT_EQ(f.slotCount, 3);
    ASSERT_EQ(f.code.size(), 7u);
    const int32_t lines[] = {3, 3, 3, 5, 4, 0, 0};
    for (size_t i = 0; i < f.code.size(); ++i) EXPECT_EQ(f.code[i].line, lines[i]) << i;
}

// Each #using_animtree applies to the functions that follow it. h comes before any directive and
// gets an empty tree name. The file records the last directive it saw.
TEST(ScriptCompiler, AnimTreeFollowsTheDirectivesAboveEachFunction) {
    ScriptFiles files;
    files.sources["t.gsc"] =
        "h() { x = #animtree; }\n#using_animtree(\"one\");\nf() { x = #animtree; }\n"
        "#using_animtree(\"two\");\ng() { x = #animtree; }\n";
    VM vm(files.reader());
    vm.loadFile("t");
    const char* expected[] = {"", "one", "two"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listing(vm.functions[i]), "RefLocal 0; PushAnimTreeRef 0; Assign; PushUndefined; Return");
        EXPECT_EQ(vm.functions[i].strings, std::vector<std::string>{expected[i]});
    }
    EXPECT_EQ(vm.files.at("t.gsc").animTree, "two");
}

TEST(ScriptCompiler, ErrorsNameFileFunctionAndItsLine) {
    const Case cases[] = {
        {"break;", "t.gsc:1: in f: break outside loop or switch"},
        {"continue;", "t.gsc:1: in f: continue outside loop"},
        {"switch (1) { case 1: continue; }", "t.gsc:1: in f: continue outside loop"},
        {"g() = 1;", "t.gsc:1: in f: cannot assign to call"},
        {"a.size = 1;", "t.gsc:1: in f: cannot assign to size"},
        {"x = ::nothere;", "t.gsc:1: in f: unknown function reference ::nothere"},
        {"x = ::isdefined;", "t.gsc:1: in f: unknown function reference ::isdefined"},
        {"self waittill();", "t.gsc:1: in f: waittill needs an event"},
        {"self waittill(\"e\", a.b);", "t.gsc:1: in f: waittill arguments must be variables"},
        {"self waittillmatch(\"e\");", "t.gsc:1: in f: waittillmatch needs an event and a match"},
        {"self endon();", "t.gsc:1: in f: endon needs one event"},
        {"self endon(1, 2);", "t.gsc:1: in f: endon needs one event"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(compileError(c.body), c.code);
    }
    EXPECT_EQ(compileError("x = 99999999999999999999;").rfind("t.gsc:1: in f: ", 0), 0u);
}

TEST(ScriptCompiler, FailureKeepsEarlierFunctionsAndLeavesLaterOnesEmpty) {
    ScriptFiles files;
    files.sources["t.gsc"] = "a() { return 1; }\n\nBad()\n{\n  break;\n}\nc() { return 3; }\n";
    VM vm(files.reader());
    try {
        vm.loadFile("t");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "t.gsc:3: in Bad: break outside loop or switch");
    }
    ASSERT_EQ(vm.functions.size(), 3u);
    EXPECT_FALSE(vm.functions[0].code.empty());
    EXPECT_TRUE(vm.functions[1].code.empty());
    EXPECT_TRUE(vm.functions[2].code.empty());
    EXPECT_FALSE(vm.compilingDeveloper);
    vm.loadFile("T.GSC");  // already registered: nothing happens
    EXPECT_EQ(files.reads["t.gsc"], 1);
    EXPECT_TRUE(vm.functions[2].code.empty());
}

namespace {

std::unique_ptr<Node> node(NodeKind kind, std::string text = {}) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->text = std::move(text);
    n->line = 7;
    return n;
}

// Compiles a hand-built statement as the body of f in an empty file.
std::string compileStatement(std::unique_ptr<Node> stmt) {
    ScriptFiles files;
    files.sources["t.gsc"] = "f() {}\n";
    VM vm(files.reader());
    vm.loadFile("t");
    // Mirrors the parser's function layout: a name, a "params" block and a body block. Compiling
    // it replaces f's code. CompileError text here has no file or function prefix.
    auto fn = node(NodeKind::Function, "f");
    fn->add(node(NodeKind::Block, "params"));
    fn->add(node(NodeKind::Block))->add(std::move(stmt));
    try {
        Compiler(vm, "t.gsc").function(*fn);
    } catch (const CompileError& e) {
        return e.what();
    }
    return listing(vm.functions[0]);
}

// Wraps an expression in an Expr statement so its value is computed and then popped.
std::unique_ptr<Node> exprOf(std::unique_ptr<Node> e) {
    auto s = node(NodeKind::Expr);
    s->add(std::move(e));
    return s;
}

}  // namespace

// A postfix increment used as a value, a case outside a switch and an unknown operator each fail
// with their own message. A bare int statement compiles to a push and a pop. binaryOp maps only
// binary operators, so "=" throws.
TEST(ScriptCompiler, ShapesTheParserNeverMakes) {
    auto post = node(NodeKind::Post, "++");
    post->add(node(NodeKind::Id, "a"));
    auto assign = node(NodeKind::Assign, "=");
    assign->add(node(NodeKind::Id, "x"));
    assign->add(std::move(post));
    EXPECT_EQ(compileStatement(exprOf(std::move(assign))), "unexpected expression post");

    auto caseNode = node(NodeKind::Case);
    caseNode->add(node(NodeKind::Int, "1"));
    EXPECT_EQ(compileStatement(std::move(caseNode)), "unexpected statement case");

    auto bin = node(NodeKind::Bin, "**");
    bin->add(node(NodeKind::Int, "1"));
    bin->add(node(NodeKind::Int, "2"));
    EXPECT_EQ(compileStatement(exprOf(std::move(bin))), "unknown operator **");

    EXPECT_EQ(compileStatement(exprOf(node(NodeKind::Int, "5"))), "PushInt 5; Pop; PushUndefined; Return");
    EXPECT_THROW(Compiler::binaryOp("="), CompileError);
    EXPECT_EQ(Compiler::binaryOp(">="), Op::GreaterEqual);
}

// 5000 nested negations or blocks go past the compiler's depth guard and come back as the "nesting
// too deep" CompileError.
TEST(ScriptCompiler, DeepTreesFailWithACompileError) {
    std::unique_ptr<Node> e = node(NodeKind::Int, "1");
    for (int i = 0; i < 5000; ++i) {
        auto un = node(NodeKind::Un, "-");
        un->add(std::move(e));
        e = std::move(un);
    }
    EXPECT_EQ(compileStatement(exprOf(std::move(e))), "nesting too deep");

    std::unique_ptr<Node> block = node(NodeKind::Block);
    for (int i = 0; i < 5000; ++i) {
        auto outer = node(NodeKind::Block);
        outer->add(std::move(block));
        block = std::move(outer);
    }
    EXPECT_EQ(compileStatement(std::move(block)), "nesting too deep");
}

// Every source stays 10 levels under the parser limit, and none of them may hit the compiler's own
// depth guard. The shapes cover nested calls, unary nots, if chains, braces, switches, long +
// chains and index chains. The switch source nests only n/2 levels.
TEST(ScriptCompiler, DeepestParsableSourcesCompile) {
    const int n = kMaxParseDepth - 10;
    const std::string sources[] = {
        [&] {
            std::string s = "x = ";
            for (int i = 0; i < n; ++i) s += "g(";
            return s + "1" + std::string(n, ')') + ";";
        }(),
        "x = " + std::string(n, '!') + "1;",
        [&] {
            std::string s;
            for (int i = 0; i < n; ++i) s += "if (1) ";
            return s + "x = 1;";
        }(),
        std::string(n, '{') + "x = 1;" + std::string(n, '}'),
        [&] {
            std::string s;
            for (int i = 0; i < n / 2; ++i) s += "switch (1) { case 1: ";
            s += "x = 1;";
            for (int i = 0; i < n / 2; ++i) s += "}";
            return s;
        }(),
        [&] {
            std::string s = "x = a";
            for (int i = 0; i < n; ++i) s += " + a";
            return s + ";";
        }(),
        [&] {
            std::string s = "x";
            for (int i = 0; i < n; ++i) s += "[0]";
            return s + " = 1;";
        }(),
    };
    for (const std::string& src : sources) {
        SCOPED_TRACE(src.substr(0, 40));
        EXPECT_NO_THROW(Compiled c(src));
    }
}
