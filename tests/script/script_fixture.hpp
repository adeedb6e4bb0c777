/*
 * Provides test scaffolding for the script VM. ScriptFiles holds sources in a map, and its reader
 * serves them to the VM while counting each requested path. opName, operandCount and listing
 * render compiled code as compact text. ScriptMachine builds a VM over those files, routes print
 * into a vector, registers out, showself and boom, and steps time in 50 ms frames. Tests fill
 * files.sources["t.gsc"], start a function and then run frames.
 */
#pragma once

// In-memory script files and readable instruction listings for the script tests.

#include "script/vm.hpp"

#include <map>
#include <stdexcept>
#include <vector>
#include <memory>
#include <string>

namespace tlm::test {

// Script sources by normalized path; counts reads.
struct ScriptFiles {
    std::map<std::string, std::string> sources;
    std::map<std::string, int> reads;

    script::SourceReader reader() {
        // The lambda captures this, so a copied or moved ScriptFiles leaves the reader pointing at
        // the original object.
        return [this](const std::string& path) -> std::optional<std::string> {
            // The count is taken before the lookup, so requests for missing paths, which return
            // nullopt, are counted too.
            ++reads[path];
            auto it = sources.find(path);
            if (it == sources.end()) return std::nullopt;
            return it->second;
        };
    }
};

inline const char* opName(script::Op op) {
    // The array is indexed by the Op's numeric value, so it must list names in enum order. Values
    // past its end give "?".
    static const char* const kNames[] = {
        "PushUndefined", "PushInt", "PushFloat", "PushString", "PushLocalizedString", "PushAnimRef",
        "PushAnimTreeRef", "PushFunctionRef", "PushSelf", "PushLevel", "PushGame", "PushAnim", "NewArray",
        "MakeVector", "LoadLocal", "StoreLocal", "GetField", "GetIndex", "Size", "RefLocal", "RefField",
        "RefObjectKey", "RefIndex", "Assign", "ReadRef", "Pop", "Dup", "Add", "Sub", "Mul", "Div", "Mod",
        "BitAnd", "BitOr", "BitXor", "ShiftLeft", "ShiftRight", "Equal", "NotEqual", "Less", "Greater",
        "LessEqual", "GreaterEqual", "Not", "Negate", "Complement", "ToBool", "Jump", "JumpIfFalse", "Call",
        "CallBuiltin", "CallPointer", "CallUnresolved", "Return", "Wait", "WaitTillFrameEnd", "Notify",
        "WaitTill", "WaitTillMatch", "EndOn",
    };
    auto i = static_cast<size_t>(op);
    return i < std::size(kNames) ? kNames[i] : "?";
}

// Operands shown per instruction: 0 none, 1 a, 2 a and b.
inline int operandCount(script::Op op) {
    using script::Op;
    // Only the listed ops show operands. Any other op prints its name alone even when a or b is
    // set.
    switch (op) {
    case Op::Call:
    case Op::CallBuiltin:
    case Op::CallUnresolved: return 2;
    case Op::PushInt:
    case Op::PushFloat:
    case Op::PushString:
    case Op::PushLocalizedString:
    case Op::PushAnimRef:
    case Op::PushAnimTreeRef:
    case Op::PushFunctionRef:
    case Op::LoadLocal:
    case Op::StoreLocal:
    case Op::GetField:
    case Op::RefLocal:
    case Op::RefField:
    case Op::Jump:
    case Op::JumpIfFalse:
    case Op::CallPointer:
    case Op::Notify:
    case Op::WaitTill: return 1;
    default: return 0;
    }
}

// "Op a b f<flags>; ..." for the whole code of a function.
inline std::string listing(const script::CompiledFunction& fn) {
    std::string out;
    // For example, a function might list as "PushInt 5; StoreLocal 0; Call 3 2 f1".
    for (const script::Instr& in : fn.code) {
        if (!out.empty()) out += "; ";
        out += opName(in.op);
        int n = operandCount(in.op);
        if (n >= 1) out += " " + std::to_string(in.a);
        if (n >= 2) out += " " + std::to_string(in.b);
        // Flags are appended only when nonzero.
        if (in.flags) out += " f" + std::to_string(in.flags);
    }
    return out;
}

}  // namespace tlm::test

namespace tlm::test {

// A machine over in-memory files with test built-ins: out(...) records its arguments joined by
// blanks, showself() records its self, boom() throws.
struct ScriptMachine {
    ScriptFiles files;
    // Declared after files, so files is constructed first and the reader's captured pointer refers
    // to a live object.
    script::VM vm{files.reader()};
    std::vector<std::string> out;
    std::vector<std::string> printed;

    ScriptMachine() {
        // Captures this, so the machine must stay at one address for as long as the VM may call
        // these hooks.
        vm.print = [this](const std::string& s) { printed.push_back(s); };
        vm.registerBuiltin("out", [this](script::CallContext& c) -> script::Value {
            std::string s;
            // Arguments are converted with toString and separated by single blanks, with none
            // before the first. With no arguments, an empty string is recorded.
            for (uint64_t i = 0; i < c.argc; ++i) s += (i ? " " : "") + c.args[i].toString();
            out.push_back(s);
            return {};
        });
        vm.registerBuiltin("showself", [this](script::CallContext& c) -> script::Value {
            out.push_back("self " + c.self.toString());
            return {};
        });
        vm.registerBuiltin("boom", [](script::CallContext&) -> script::Value {
            throw std::runtime_error("boom failed");
        });
    }

    // Delegates to the default constructor so that the built-ins are registered, then stores the
    // source under "t.gsc".
    explicit ScriptMachine(const std::string& source) : ScriptMachine() { files.sources["t.gsc"] = source; }

    // Linear search of vm.threads by id; returns nullptr when no thread has that id.
    script::Thread* thread(uint64_t id) {
        for (auto& t : vm.threads)
            if (t->id == id) return t.get();
        return nullptr;
    }

    // Starts a function of t.gsc and gives its thread.
    script::Thread& start(const std::string& function, std::vector<script::Value> args = {},
                          script::Value self = {}) {
        // vm.start returns an id, which is then looked up among the VM's threads.
        return *thread(vm.start("t", function, std::move(args), std::move(self)));
    }

    // Runs frames 1..n (50 ms each) after the current time.
    void frames(int n) {
        // vm.now is read again on each pass, so each frame's time is 50 ms past whatever runFrame
        // left as the current time.
        for (int i = 0; i < n; ++i) vm.runFrame(vm.now + 50);
    }
};

}  // namespace tlm::test
