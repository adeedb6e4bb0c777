/*
 * Compiles one parsed script function into a flat instruction list and stores it in the machine's
 * function table, at the index the file's table already holds for that name. function resets the
 * per-function state, gives the parameters the first local slots, and compiles the body through
 * statement, expr, ref and call, which recurse over the node tree and append instructions with
 * emit. Forward jumps are emitted with target 0 and patched once their target position (here()) is
 * known. break and continue jumps wait in per-construct lists on the breaks and continues stacks
 * until their loop or switch closes. Nest bounds the recursion, and devDepth decides whether
 * developer built-in calls are kept.
 */
#include "script/compiler.hpp"

#include "script/vm.hpp"

#include <charconv>

namespace tlm::script {

namespace {

// Pairs an operator's spelling with its instruction; binaryOp scans kBinaryOps in order.
struct OpText {
    const char* text;
    Op op;
};

// Compound assignments look up their operator with the trailing '=' removed, so "<<=" finds "<<".
constexpr OpText kBinaryOps[] = {
    {"+", Op::Add},          {"-", Op::Sub},         {"*", Op::Mul},      {"/", Op::Div},
    {"%", Op::Mod},          {"&", Op::BitAnd},      {"|", Op::BitOr},    {"^", Op::BitXor},
    {"<<", Op::ShiftLeft},   {">>", Op::ShiftRight}, {"==", Op::Equal},   {"!=", Op::NotEqual},
    {"<", Op::Less},         {">", Op::Greater},     {"<=", Op::LessEqual}, {">=", Op::GreaterEqual},
};

// An indexed assignment on one of these objects becomes a keyed field write (RefObjectKey) instead
// of an element of a reference.
bool isGlobalObject(NodeKind k) {
    return k == NodeKind::Self || k == NodeKind::Level || k == NodeKind::Game || k == NodeKind::Anim;
}

}  // namespace

// Made at the top of statement, expr and ref, so depth_ counts their active recursion; the
// destructor returns the level when the call ends.
Compiler::Nest::Nest(Compiler& c) : c(c) {
    if (++c.depth_ > kMaxCompileDepth) throw CompileError("nesting too deep");
}

// Returns the new instruction's index, which jumps keep so patch can set their target later.
size_t Compiler::emit(Op op, int32_t a, int32_t b, int32_t line, uint8_t flags) {
    fn.code.push_back(Instr{op, a, b, flags, line});
    return fn.code.size() - 1;
}

// Names are lowered, so slots ignore case. size() is read before the insert, so a new name gets
// the next index, and emplace leaves an existing entry in place. With parameters a and b, a later
// "A" gets slot 0 again.
int32_t Compiler::slot(const std::string& name) {
    auto [it, added] = slots.emplace(lower(name), static_cast<int32_t>(slots.size()));
    return it->second;
}

// Equal texts share one index, found by a linear scan.
int32_t Compiler::str(const std::string& text) {
    for (size_t i = 0; i < fn.strings.size(); ++i)
        if (fn.strings[i] == text) return static_cast<int32_t>(i);
    fn.strings.push_back(text);
    return static_cast<int32_t>(fn.strings.size() - 1);
}

Op Compiler::binaryOp(const std::string& text) {
    for (const OpText& o : kBinaryOps)
        if (text == o.text) return o.op;
    throw CompileError("unknown operator " + text);
}

void Compiler::function(const Node& node) {
    // Resets all per-function state; fn was moved out by the previous call.
    fn = CompiledFunction{};
    fn.name = lower(node.text);
    fn.file = file;
    // A developer function starts at depth 1, so developer built-ins inside it are compiled as
    // ordinary calls.
    devDepth = node.developer ? 1 : 0;
    slots.clear();
    breaks.clear();
    continues.clear();
    // Parameters take slots 0, 1, … in order. A repeated parameter name shares its slot, so
    // paramCount counts distinct names.
    for (const auto& param : node.child(0).children) slot(param->text);
    fn.paramCount = static_cast<int32_t>(slots.size());
    statement(node.child(1));
    // A body that ends without a return falls through to this one, which returns undefined.
    emit(Op::PushUndefined, 0, 0, 0);
    emit(Op::Return, 0, 0, 0);
    // Read after the body, because its locals, hidden switch slots and waittill variables add
    // slots.
    fn.slotCount = static_cast<int32_t>(slots.size());
    // at throws std::out_of_range when the file or function was not registered beforehand.
    int32_t index = vm.files.at(file).functions.at(fn.name);
    vm.functions[static_cast<size_t>(index)] = std::move(fn);
}

void Compiler::statement(const Node& node) {
    Nest nest(*this);
    switch (node.kind) {
    case NodeKind::Block:
        for (const auto& c : node.children) statement(*c);
        return;
    case NodeKind::Expr: exprStatement(node.child(0)); return;
    case NodeKind::If: ifStatement(node); return;
    case NodeKind::While: whileStatement(node); return;
    case NodeKind::For: forStatement(node); return;
    case NodeKind::Switch: switchStatement(node); return;
    case NodeKind::Break: jumpOut(node, breaks, "break outside loop or switch"); return;
    case NodeKind::Continue: jumpOut(node, continues, "continue outside loop"); return;
    case NodeKind::Return:
        if (node.children.empty())
            emit(Op::PushUndefined, 0, 0, node.line);
        else
            expr(node.child(0));
        emit(Op::Return, 0, 0, node.line);
        return;
    case NodeKind::Wait:
        expr(node.child(0));
        emit(Op::Wait, 0, 0, node.line);
        return;
    case NodeKind::WaitTillFrameEnd: emit(Op::WaitTillFrameEnd, 0, 0, node.line); return;
    // Without developer compilation the block emits nothing. Inside it, devDepth is raised so
    // developer built-ins are kept.
    case NodeKind::Dev:
        if (vm.compilingDeveloper) {
            int32_t saved = devDepth++;
            for (const auto& c : node.children) statement(*c);
            devDepth = saved;
        }
        return;
    case NodeKind::Breakpoint:
    case NodeKind::Empty: return;
    default: throw CompileError(std::string("unexpected statement ") + nodeKindName(node.kind));
    }
}

// Records the jump in the innermost enclosing construct. A switch pushes only a breaks list, so a
// continue inside a switch reaches the surrounding loop.
void Compiler::jumpOut(const Node& node, std::vector<std::vector<size_t>>& lists, const char* error) {
    if (lists.empty()) throw CompileError(error);
    lists.back().push_back(emit(Op::Jump, 0, 0, node.line));
}

void Compiler::ifStatement(const Node& node) {
    expr(node.child(0));
    // Target patched to the else branch, or to the end when there is none.
    size_t toElse = emit(Op::JumpIfFalse, 0, 0, node.line);
    statement(node.child(1));
    if (node.children.size() < 3) {
        patch(toElse, here());
        return;
    }
    // Lets the then-branch skip over the else branch.
    size_t toEnd = emit(Op::Jump, 0, 0, node.line);
    patch(toElse, here());
    statement(node.child(2));
    patch(toEnd, here());
}

// Patches the construct's pending jumps, then drops its lists; called once per loop, after its
// code is complete.
void Compiler::closeLoop(size_t end, size_t continueTarget) {
    for (size_t at : breaks.back()) patch(at, end);
    for (size_t at : continues.back()) patch(at, continueTarget);
    breaks.pop_back();
    continues.pop_back();
}

// Layout: start: cond; JumpIfFalse end; body; Jump start; end. A continue re-runs the test at
// start.
void Compiler::whileStatement(const Node& node) {
    size_t start = here();
    breaks.emplace_back();
    continues.emplace_back();
    expr(node.child(0));
    size_t toEnd = emit(Op::JumpIfFalse, 0, 0, node.line);
    statement(node.child(1));
    // A backward jump's target is already known, so it needs no patch.
    emit(Op::Jump, static_cast<int32_t>(start), 0, node.line);
    patch(toEnd, here());
    closeLoop(here(), start);
}

// Layout: init; start: cond; JumpIfFalse end; body; step; Jump start; end. A continue lands on
// step, not start. With no condition there is no JumpIfFalse, and only break or return leaves the
// loop.
void Compiler::forStatement(const Node& node) {
    const Node& init = node.child(0);
    const Node& cond = node.child(1);
    const Node& step = node.child(2);
    if (init.kind != NodeKind::Empty) exprStatement(init);
    size_t start = here();
    breaks.emplace_back();
    continues.emplace_back();
    std::optional<size_t> toEnd;
    if (cond.kind != NodeKind::Empty) {
        expr(cond);
        toEnd = emit(Op::JumpIfFalse, 0, 0, node.line);
    }
    statement(node.child(3));
    size_t continueTarget = here();
    if (step.kind != NodeKind::Empty) exprStatement(step);
    emit(Op::Jump, static_cast<int32_t>(start), 0, node.line);
    if (toEnd) patch(*toEnd, here());
    closeLoop(here(), continueTarget);
}

void Compiler::switchStatement(const Node& node) {
    const Node& body = node.child(1);
    // The subject is evaluated once and kept in a hidden local. Its name carries the current code
    // size, so each switch gets its own slot.
    int32_t hidden = slot("$switch" + std::to_string(fn.code.size()));
    expr(node.child(0));
    emit(Op::StoreLocal, hidden, 0, node.line);
    // Pairs each case's index in the body with its test jump, so the second pass can patch the
    // jump where the label is reached.
    std::vector<std::pair<size_t, size_t>> tests;  // (position in body, jump)
    for (size_t i = 0; i < body.children.size(); ++i) {
        const Node& c = body.child(i);
        if (c.kind != NodeKind::Case) continue;
        emit(Op::LoadLocal, hidden, 0, c.line);
        expr(c.child(0));
        // Equal then Not makes JumpIfFalse jump exactly when the values match. A failed test falls
        // through to the next one, and the first match in source order wins.
        emit(Op::Equal, 0, 0, c.line);
        emit(Op::Not, 0, 0, c.line);
        tests.emplace_back(i, emit(Op::JumpIfFalse, 0, 0, c.line));
    }
    // Taken when no case matched. It is patched at the default label, or at the end when there is
    // none.
    size_t defaultJump = emit(Op::Jump, 0, 0, node.line);
    breaks.emplace_back();
    bool hasDefault = false;
    // Labels only patch jumps; statements compile in body order, so execution falls through from
    // one case into the next until a break.
    for (size_t i = 0; i < body.children.size(); ++i) {
        const Node& c = body.child(i);
        if (c.kind == NodeKind::Case) {
            for (const auto& [pos, at] : tests)
                if (pos == i) patch(at, here());
        } else if (c.kind == NodeKind::Default) {
            patch(defaultJump, here());
            hasDefault = true;
        } else {
            statement(c);
        }
    }
    if (!hasDefault) patch(defaultJump, here());
    for (size_t at : breaks.back()) patch(at, here());
    breaks.pop_back();
}

// As statements, ++ and -- compile identically: take the reference, read it, add or subtract 1,
// assign. Assign leaves nothing on the stack, so no Pop follows.
void Compiler::exprStatement(const Node& node) {
    switch (node.kind) {
    case NodeKind::Pre:
    case NodeKind::Post:
        ref(node.child(0));
        emit(Op::ReadRef, 0, 0, node.line);
        emit(Op::PushInt, 1, 0, node.line);
        emit(node.text == "++" ? Op::Add : Op::Sub, 0, 0, node.line);
        emit(Op::Assign, 0, 0, node.line);
        return;
    case NodeKind::Call: call(node, true); return;
    case NodeKind::Assign:
        ref(node.child(0));
        if (node.text == "=") {
            expr(node.child(1));
        } else {
            emit(Op::ReadRef, 0, 0, node.line);
            expr(node.child(1));
            // "+=" becomes read, right side, "+", then the Assign below.
            emit(binaryOp(node.text.substr(0, node.text.size() - 1)), 0, 0, node.line);
        }
        emit(Op::Assign, 0, 0, node.line);
        return;
    default:
        // Any other expression is evaluated and its value dropped to keep the stack balanced.
        expr(node);
        emit(Op::Pop, 0, 0, node.line);
        return;
    }
}

void Compiler::expr(const Node& node) {
    Nest nest(*this);
    const int32_t line = node.line;
    switch (node.kind) {
    case NodeKind::Bin:
        if (node.text == "&&" || node.text == "||") {
            logical(node);
            return;
        }
        expr(node.child(0));
        expr(node.child(1));
        emit(binaryOp(node.text), 0, 0, line);
        return;
    case NodeKind::Un:
        expr(node.child(0));
        // Any unary text other than "!" and "-" compiles to Complement.
        emit(node.text == "!" ? Op::Not : node.text == "-" ? Op::Negate : Op::Complement, 0, 0, line);
        return;
    case NodeKind::Call: call(node, false); return;
    case NodeKind::FuncRef: funcRef(node); return;
    case NodeKind::Member:
        expr(node.child(0));
        emit(Op::GetField, str(lower(node.text)), 0, line);
        return;
    case NodeKind::Index:
        expr(node.child(0));
        expr(node.child(1));
        emit(Op::GetIndex, 0, 0, line);
        return;
    // An unknown name gets a fresh slot, so reading it loads whatever that new local holds.
    case NodeKind::Id: emit(Op::LoadLocal, slot(node.text), 0, line); return;
    case NodeKind::Vec:
        for (const auto& c : node.children) expr(*c);
        emit(Op::MakeVector, 0, 0, line);
        return;
    case NodeKind::Size:
        expr(node.child(0));
        emit(Op::Size, 0, 0, line);
        return;
    case NodeKind::Array: emit(Op::NewArray, 0, 0, line); return;
    case NodeKind::Undefined: emit(Op::PushUndefined, 0, 0, line); return;
    case NodeKind::True: emit(Op::PushInt, 1, 0, line); return;
    case NodeKind::False: emit(Op::PushInt, 0, 0, line); return;
    case NodeKind::Self: emit(Op::PushSelf, 0, 0, line); return;
    case NodeKind::Level: emit(Op::PushLevel, 0, 0, line); return;
    case NodeKind::Game: emit(Op::PushGame, 0, 0, line); return;
    case NodeKind::Anim: emit(Op::PushAnim, 0, 0, line); return;
    case NodeKind::Int:
    case NodeKind::Float:
    case NodeKind::Str:
    case NodeKind::IStr:
    case NodeKind::AnimRef:
    case NodeKind::AnimTree: literal(node); return;
    // Assignments and increments are not listed here; they compile only as statements.
    default: throw CompileError(std::string("unexpected expression ") + nodeKindName(node.kind));
    }
}

void Compiler::literal(const Node& node) {
    const int32_t line = node.line;
    switch (node.kind) {
    case NodeKind::Int: {
        // Parses as 64 bits and keeps the low 32: "4294967295" becomes -1, and "2147483648"
        // becomes INT32_MIN.
        int64_t v = std::stoll(node.text, nullptr, 10);
        emit(Op::PushInt, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))), 0, line);
        return;
    }
    case NodeKind::Float: {
        float f = 0.0f;
        // On a parse failure from_chars leaves f at 0.0. Float constants are not deduplicated.
        std::from_chars(node.text.data(), node.text.data() + node.text.size(), f);
        fn.floats.push_back(f);
        emit(Op::PushFloat, static_cast<int32_t>(fn.floats.size() - 1), 0, line);
        return;
    }
    case NodeKind::Str: emit(Op::PushString, str(node.text), 0, line); return;
    case NodeKind::IStr: emit(Op::PushLocalizedString, str(node.text), 0, line); return;
    case NodeKind::AnimRef: emit(Op::PushAnimRef, str(node.text), 0, line); return;
    // Covers AnimTree; it pushes the file's anim tree name, not the node's text.
    default: emit(Op::PushAnimTreeRef, str(vm.files.at(file).animTree), 0, line); return;
    }
}

void Compiler::funcRef(const Node& node) {
    bool isBuiltin = false;
    int32_t index = vm.resolve(file, node.text, isBuiltin);
    // Built-ins and unresolved names cannot be taken as function references.
    if (index < 0 || isBuiltin) throw CompileError("unknown function reference " + node.text);
    emit(Op::PushFunctionRef, index, 0, node.line);
}

// For &&: a; JumpIfFalse short; b; ToBool; Jump end; short: PushInt 0. For ||, Not makes the jump
// fire when a is true, and the short value is 1. The result is 0 or 1, and b runs only when
// needed.
void Compiler::logical(const Node& node) {
    const bool isAnd = node.text == "&&";
    expr(node.child(0));
    if (!isAnd) emit(Op::Not, 0, 0, node.line);
    size_t toShort = emit(Op::JumpIfFalse, 0, 0, node.line);
    expr(node.child(1));
    emit(Op::ToBool, 0, 0, node.line);
    size_t toEnd = emit(Op::Jump, 0, 0, node.line);
    patch(toShort, here());
    emit(Op::PushInt, isAnd ? 0 : 1, 0, node.line);
    patch(toEnd, here());
}

void Compiler::ref(const Node& node) {
    Nest nest(*this);
    switch (node.kind) {
    case NodeKind::Id: emit(Op::RefLocal, slot(node.text), 0, node.line); return;
    case NodeKind::Member:
        // The object is evaluated as a value; the field reference holds it.
        expr(node.child(0));
        emit(Op::RefField, str(lower(node.text)), 0, node.line);
        return;
    case NodeKind::Index:
        if (isGlobalObject(node.child(0).kind)) {
            expr(node.child(0));
            expr(node.child(1));
            emit(Op::RefObjectKey, 0, 0, node.line);
        } else {
            // A nested index such as a[i][j] chains element references back to the base reference.
            ref(node.child(0));
            expr(node.child(1));
            emit(Op::RefIndex, 0, 0, node.line);
        }
        return;
    default: throw CompileError(std::string("cannot assign to ") + nodeKindName(node.kind));
    }
}

void Compiler::call(const Node& node, bool statement) {
    const Node& object = node.child(0);
    const Node& callee = node.child(1);
    const bool hasSelf = object.kind != NodeKind::Empty;
    // Children: 0 is the self object (Empty when absent), 1 the callee, and the rest are
    // arguments.
    const int32_t argc = static_cast<int32_t>(node.children.size() - 2);
    int32_t savedDevDepth = devDepth;

    if (!node.pointer) {
        std::string name = lower(callee.text);
        // Outside developer code, a developer built-in emits nothing when not compiling developer
        // code: its arguments are not evaluated, and as an expression it becomes undefined.
        // Otherwise devDepth rises for its arguments, and is restored at the end.
        if (devDepth == 0 && VM::isDeveloperBuiltin(name)) {
            bool isBuiltin = false;
            vm.resolve(file, callee.text, isBuiltin);
            if (isBuiltin) {
                if (!vm.compilingDeveloper) {
                    if (!statement) emit(Op::PushUndefined, 0, 0, node.line);
                    return;
                }
                ++devDepth;
            }
        }
        // With a self object and no thread, the event names take precedence over any function of
        // the same name.
        if (hasSelf && !node.thread && eventCall(node, name, statement)) {
            devDepth = savedDevDepth;
            return;
        }
    }

    uint8_t flags = static_cast<uint8_t>((node.thread ? kCallThread : 0) | (hasSelf ? kCallHasSelf : 0));
    // Order on the stack: self, the arguments, then the callee for pointer calls, which the
    // interpreter pops first.
    if (hasSelf) expr(object);
    for (size_t i = 2; i < node.children.size(); ++i) expr(node.child(i));
    if (node.pointer) {
        expr(callee);
        emit(Op::CallPointer, argc, 0, node.line, flags);
    } else {
        bool isBuiltin = false;
        int32_t index = vm.resolve(file, callee.text, isBuiltin);
        // An unresolved name fails only when the call runs, with the name kept in the string
        // table.
        if (index < 0)
            emit(Op::CallUnresolved, str(callee.text), argc, node.line, flags);
        else
            emit(isBuiltin ? Op::CallBuiltin : Op::Call, index, argc, node.line, flags);
    }
    if (statement) emit(Op::Pop, 0, 0, node.line);
    devDepth = savedDevDepth;
}

// The four event forms written as method calls; false for any other name.
bool Compiler::eventCall(const Node& node, const std::string& name, bool statement) {
    const size_t argc = node.children.size() - 2;
    Op op;
    if (name == "endon") {
        if (argc != 1) throw CompileError("endon needs one event");
        op = Op::EndOn;
    } else if (name == "waittillmatch") {
        if (argc != 2) throw CompileError("waittillmatch needs an event and a match");
        op = Op::WaitTillMatch;
    } else if (name == "waittill") {
        if (argc < 1) throw CompileError("waittill needs an event");
        op = Op::WaitTill;
    } else if (name == "notify") {
        op = Op::Notify;
    } else {
        return false;
    }
    // The object goes first, so it sits below the event and arguments.
    expr(node.child(0));
    if (op == Op::WaitTill) {
        waittill(node);
    } else {
        for (size_t i = 2; i < node.children.size(); ++i) expr(node.child(i));
        // Only Notify carries a count: the event plus its arguments. EndOn and WaitTillMatch take
        // fixed operands.
        emit(op, op == Op::Notify ? static_cast<int32_t>(argc) : 0, 0, node.line);
    }
    if (!statement) emit(Op::PushUndefined, 0, 0, node.line);
    return true;
}

void Compiler::waittill(const Node& node) {
    const size_t argc = node.children.size() - 2;
    expr(node.child(2));
    // Only the event is pushed; the count tells how many variables receive values.
    emit(Op::WaitTill, static_cast<int32_t>(argc - 1), 0, node.line);
    // The stores run from the last variable back to the first, so the top of the stack goes to the
    // last one. For self waittill("hit", a, b): WaitTill 2, StoreLocal b, StoreLocal a.
    for (size_t i = node.children.size() - 1; i > 2; --i) {
        const Node& var = node.child(i);
        if (var.kind != NodeKind::Id) throw CompileError("waittill arguments must be variables");
        emit(Op::StoreLocal, slot(var.text), 0, var.line);
    }
}

}  // namespace tlm::script
