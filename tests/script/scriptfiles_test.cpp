/*
 * Checks how the VM turns script paths into file keys, loads each file once, compiles it and binds
 * each call to a target. ScriptFiles supplies the sources and a per-path count of reads, and
 * listing renders compiled code as text such as "Call 3 0; Pop", so the tests pin the result down
 * by exact listings or messages. The cases cover name resolution order, per-file developer mode,
 * loading a qualified name's file on demand, and the text and leftover state of failed loads.
 */
#include "script/vm.hpp"
#include "script_fixture.hpp"

#include <gtest/gtest.h>

using namespace tlm::script;
using tlm::test::listing;
using tlm::test::ScriptFiles;

namespace {

// Turns the outcome of loadFile into a string: the runtime_error message, or "(no error)" when the
// load succeeds, so both outcomes can be compared with EXPECT_EQ.
std::string loadError(VM& vm, const std::string& path) {
    try {
        vm.loadFile(path);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

// Finds a compiled function by file and name; value() throws if findFunction found nothing, and
// at() throws on an index past the function table.
const CompiledFunction& fn(const VM& vm, const std::string& file, const std::string& name) {
    return vm.functions.at(static_cast<size_t>(vm.findFunction(file, name).value()));
}

}  // namespace

// Backslashes become slashes, letters fold to lower case and ".gsc" is appended unless the folded
// path already ends in it. So "maps/x.GSC" keeps its suffix, "gsc" still gains one, "" becomes
// ".gsc", and "." segments and leading slashes stay as given.
TEST(ScriptFiles, NormalizePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"Maps\\Common\\Util", "maps/common/util.gsc"},
        {"maps/x.GSC", "maps/x.gsc"},
        {"", ".gsc"},
        {"gsc", "gsc.gsc"},
        {"/abs/./x", "/abs/./x.gsc"},
        {"a.gsc.bak", "a.gsc.bak.gsc"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(VM::normalizePath(in), out) << in;
}

// Both spellings normalize to maps/util.gsc, so the second loadFile finds the file already loaded
// and reads nothing.
TEST(ScriptFiles, LoadsEachFileOnce) {
    ScriptFiles files;
    files.sources["maps/util.gsc"] = "f() {}\n";
    VM vm(files.reader());
    vm.loadFile("Maps\\Util");
    vm.loadFile("maps/util.GSC");
    EXPECT_EQ(files.reads["maps/util.gsc"], 1);
    EXPECT_EQ(vm.files.size(), 1u);
    EXPECT_EQ(vm.files.at("maps/util.gsc").path, "maps/util.gsc");
}

// a includes b, b includes a back, and a includes itself; each file is still read once. Calls
// across the cycle compile to direct Call instructions carrying the callee's index, and the
// includes list keeps its source order, self include included.
TEST(ScriptFiles, IncludeCyclesLoadEachFileOnceAndResolve) {
    ScriptFiles files;
    files.sources["a.gsc"] = "#include b;\n#include a;\nfa() { fb(); }\nshared() {}\n";
    files.sources["b.gsc"] = "#include a;\nfb() { fa(); shared(); }\n";
    VM vm(files.reader());
    vm.loadFile("a");
    EXPECT_EQ(files.reads["a.gsc"], 1);
    EXPECT_EQ(files.reads["b.gsc"], 1);
    const int32_t fa = vm.findFunction("a", "fa").value();
    const int32_t fb = vm.findFunction("b", "fb").value();
    const int32_t shared = vm.findFunction("a", "shared").value();
    EXPECT_EQ(listing(vm.functions[fa]), "Call " + std::to_string(fb) + " 0; Pop; PushUndefined; Return");
    EXPECT_EQ(listing(vm.functions[fb]), "Call " + std::to_string(fa) + " 0; Pop; Call " + std::to_string(shared) +
                                             " 0; Pop; PushUndefined; Return");
    // The recorded includes are normalized names, in the order the #include lines appear.
    EXPECT_EQ(vm.files.at("a.gsc").includes, (std::vector<std::string>{"b.gsc", "a.gsc"}));
}

// Order traced here: g exists in main and in one, and main's own wins; f exists in one and two,
// and the first include wins; int is defined in two, so it beats the builtin; h sits only in deep,
// an include of two.
TEST(ScriptFiles, UnqualifiedNamesPreferOwnThenFirstIncludeThenBuiltin) {
    ScriptFiles files;
    files.sources["main.gsc"] = "#include one;\n#include two;\ncallers() { f(); g(); h(); int(1); }\ng() {}\n";
    files.sources["one.gsc"] = "f() {}\ng() {}\n";
    files.sources["two.gsc"] = "#include deep;\nf() {}\nint(v) {}\n";
    files.sources["deep.gsc"] = "h() {}\n";
    VM vm(files.reader());
    vm.loadFile("main");
    const std::string f1 = std::to_string(*vm.findFunction("one", "f"));
    const std::string gMain = std::to_string(*vm.findFunction("main", "g"));
    const std::string int2 = std::to_string(*vm.findFunction("two", "int"));
    // h lives in an include of an include, which is not searched.
    EXPECT_EQ(listing(fn(vm, "main", "callers")), "Call " + f1 + " 0; Pop; Call " + gMain +
                                                     " 0; Pop; CallUnresolved 0 0; Pop; PushInt 1; Call " + int2 +
                                                     " 1; Pop; PushUndefined; Return");
}

// A script int hides the builtin only in its own file and in files that include it. z sees no
// script int, so its call uses CallBuiltin with the builtin's index. The "::" form looks for
// script functions only, so "::int" stays unresolved and "::use" becomes a reference to z's own
// use.
TEST(ScriptFiles, ScriptFunctionShadowsABuiltinOnlyWhereVisible) {
    ScriptFiles files;
    files.sources["x.gsc"] = "int(v) {}\nuse() { int(1); }\n";
    files.sources["y.gsc"] = "#include x;\nuse() { int(1); }\n";
    files.sources["z.gsc"] = "use() { int(1); ::int(1); x = ::use; }\n";
    VM vm(files.reader());
    for (const char* f : {"x", "y", "z"}) vm.loadFile(f);
    const std::string intX = std::to_string(*vm.findFunction("x", "int"));
    const std::string builtinInt = std::to_string(vm.builtinIndex.at("int"));
    const std::string useZ = std::to_string(*vm.findFunction("z", "use"));
    EXPECT_EQ(listing(fn(vm, "x", "use")), "PushInt 1; Call " + intX + " 1; Pop; PushUndefined; Return");
    EXPECT_EQ(listing(fn(vm, "y", "use")), "PushInt 1; Call " + intX + " 1; Pop; PushUndefined; Return");
    EXPECT_EQ(listing(fn(vm, "z", "use")), "PushInt 1; CallBuiltin " + builtinInt +
                                               " 1; Pop; PushInt 1; CallUnresolved 0 1; Pop; RefLocal 0; "
                                               "PushFunctionRef " + useZ + "; Assign; PushUndefined; Return");
}

// The qualified calls load maps/lib.gsc once, whatever their case or slashes. A name missing from
// a loaded file compiles to CallUnresolved rather than failing the load.
TEST(ScriptFiles, QualifiedNamesLoadTheirFileOnDemand) {
    ScriptFiles files;
    files.sources["a.gsc"] = "f() { Maps\\Lib::Helper(); x = maps\\lib::helper; maps\\lib::missing(); }\n";
    files.sources["maps/lib.gsc"] = "helper() {}\n";
    VM vm(files.reader());
    vm.loadFile("a");
    EXPECT_EQ(files.reads["maps/lib.gsc"], 1);
    const std::string helper = std::to_string(*vm.findFunction("maps/lib", "HELPER"));
    EXPECT_EQ(listing(fn(vm, "a", "f")), "Call " + helper + " 0; Pop; RefLocal 0; PushFunctionRef " + helper +
                                             "; Assign; CallUnresolved 0 0; Pop; PushUndefined; Return");

    bool isBuiltin = true;
    // resolve returns a function index and reports through isBuiltin which table it refers to.
    // Builtin names fold case, a "::" name skips builtins, and an unknown name yields -1.
    EXPECT_EQ(vm.resolve("a.gsc", "maps\\lib::helper", isBuiltin), std::stoi(helper));
    EXPECT_FALSE(isBuiltin);
    EXPECT_EQ(vm.resolve("a.gsc", "ISDEFINED", isBuiltin), vm.builtinIndex.at("isdefined"));
    EXPECT_TRUE(isBuiltin);
    EXPECT_EQ(vm.resolve("a.gsc", "::isdefined", isBuiltin), -1);
    EXPECT_EQ(vm.resolve("a.gsc", "::F", isBuiltin), *vm.findFunction("a", "f"));
    EXPECT_EQ(vm.resolve("a.gsc", "nothing", isBuiltin), -1);
}

// findFunction only looks at loaded files; the lookup fails and no read is counted until loadFile
// runs. Once the file is loaded, the file and function names match regardless of case or a ".gsc"
// suffix.
TEST(ScriptFiles, FindFunctionNeverLoads) {
    ScriptFiles files;
    files.sources["a.gsc"] = "f() {}\n";
    VM vm(files.reader());
    EXPECT_FALSE(vm.findFunction("a", "f"));
    EXPECT_EQ(files.reads.count("a.gsc"), 0u);
    vm.loadFile("a");
    EXPECT_TRUE(vm.findFunction("A.GSC", "F"));
    EXPECT_FALSE(vm.findFunction("a", "g"));
}

// f and F fold to one name, so there is a single entry and the later body replaces the earlier
// one; the trailing PushUndefined; Return is the implicit end of the body.
TEST(ScriptFiles, SecondDeclarationSharesTheEntryAndWins) {
    ScriptFiles files;
    files.sources["a.gsc"] = "f() { return 1; }\nF() { return 2; }\n";
    VM vm(files.reader());
    vm.loadFile("a");
    ASSERT_EQ(vm.functions.size(), 1u);
    EXPECT_EQ(listing(vm.functions[0]), "PushInt 2; Return; PushUndefined; Return");
}

// The cases trace this order: a compileModes entry for the file decides; failing that,
// defaultCompileMode; failing that, the developerScript query; with none of them the file compiles
// in plain mode. For example, query true with fallback false gives plain mode. Code between /# and
// #/ exists only in developer mode, so dbg is then function 0, and otherwise f's call is left
// unresolved.
TEST(ScriptFiles, DeveloperModeChoice) {
    struct Case {
        std::optional<bool> query;       // developerScript result; none = not installed
        std::optional<bool> pending;     // compileModes entry
        std::optional<bool> fallback;    // defaultCompileMode
        bool developer;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, false},
        {true, std::nullopt, std::nullopt, true},
        {true, false, std::nullopt, false},
        {false, true, false, true},
        {true, std::nullopt, false, false},
        {false, std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        ScriptFiles files;
        files.sources["a.gsc"] = "/#\ndbg() {}\n#/\nf() { dbg(); }\n";
        VM vm(files.reader());
        if (c.query) vm.developerScript = [q = *c.query] { return q; };
        if (c.pending) vm.compileModes["a.gsc"] = *c.pending;
        vm.defaultCompileMode = c.fallback;
        vm.loadFile("a");
        EXPECT_EQ(vm.files.at("a.gsc").developer, c.developer);
        EXPECT_EQ(vm.findFunction("a", "dbg").has_value(), c.developer);
        EXPECT_EQ(listing(fn(vm, "a", "f")),
                  c.developer ? "Call 0 0; Pop; PushUndefined; Return" : "CallUnresolved 0 0; Pop; PushUndefined; Return");
    }
}

// Only dev.gsc is marked developer, so plain.gsc, loaded through its include, drops its /# block.
// After the load compilingDeveloper is back to false.
TEST(ScriptFiles, EachFileCompilesInItsOwnMode) {
    ScriptFiles files;
    files.sources["dev.gsc"] = "#include plain;\nf() { /# x = 1; #/ }\n";
    files.sources["plain.gsc"] = "g() { /# x = 1; #/ }\nh() { dev::f(); }\n";
    VM vm(files.reader());
    vm.compileModes["dev.gsc"] = true;
    vm.loadFile("dev");
    EXPECT_EQ(listing(fn(vm, "dev", "f")), "RefLocal 0; PushInt 1; Assign; PushUndefined; Return");
    EXPECT_EQ(listing(fn(vm, "plain", "g")), "PushUndefined; Return");
    EXPECT_FALSE(vm.compilingDeveloper);
}

// Covers each failure path. A missing file or a parse error leaves no file entry and no functions.
// A missing include keeps top.gsc with f declared but empty, and a second load then reports
// nothing. A failed function body is reported as file:line: in name:, while the file's other
// functions keep their code.
TEST(ScriptFiles, LoadFailures) {
    ScriptFiles files;
    files.sources["bad.gsc"] = "f()\n{\n  a b;\n}\n";
    files.sources["top.gsc"] = "#include missing;\nf() {}\n";
    files.sources["user.gsc"] = "f() {}\n\ng() { nope::x(); }\n";
    VM vm(files.reader());

    EXPECT_EQ(loadError(vm, "Nowhere"), "script not found: nowhere.gsc");
    EXPECT_EQ(vm.files.count("nowhere.gsc"), 0u);

    EXPECT_EQ(loadError(vm, "bad"), "bad.gsc:3: expected ';' (at 'b')");
    EXPECT_EQ(vm.files.count("bad.gsc"), 0u);
    EXPECT_TRUE(vm.functions.empty());

    EXPECT_EQ(loadError(vm, "top"), "script not found: missing.gsc");
    ASSERT_EQ(vm.files.count("top.gsc"), 1u);
    EXPECT_TRUE(fn(vm, "top", "f").code.empty());
    EXPECT_EQ(loadError(vm, "top"), "(no error)");

    EXPECT_EQ(loadError(vm, "user"), "user.gsc:3: in g: script not found: nope.gsc");
    EXPECT_FALSE(fn(vm, "user", "f").code.empty());
    EXPECT_TRUE(fn(vm, "user", "g").code.empty());
    // The developer flag is restored even when compilation throws.
    EXPECT_FALSE(vm.compilingDeveloper);
}

// The inner error already carries b's prefix, and the outer load adds exactly one more layer for
// a.
TEST(ScriptFiles, NestedLoadFailureIsWrappedOnce) {
    ScriptFiles files;
    files.sources["a.gsc"] = "f() { b::g(); }\n";
    files.sources["b.gsc"] = "g() { break; }\n";
    VM vm(files.reader());
    EXPECT_EQ(loadError(vm, "a"), "a.gsc:1: in f: b.gsc:1: in g: break outside loop or switch");
}
