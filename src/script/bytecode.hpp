#pragma once

// The script machine's instructions and compiled functions.

#include "script/value.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tlm::script {

enum class Op : uint8_t {
    PushUndefined,
    PushInt,
    PushFloat,
    PushString,
    PushLocalizedString,
    PushAnimRef,
    PushAnimTreeRef,
    PushFunctionRef,
    PushSelf,
    PushLevel,
    PushGame,
    PushAnim,
    NewArray,
    MakeVector,
    LoadLocal,
    StoreLocal,
    GetField,
    GetIndex,
    Size,
    RefLocal,
    RefField,
    RefObjectKey,
    RefIndex,
    Assign,
    ReadRef,
    Pop,
    Dup,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    BitAnd,
    BitOr,
    BitXor,
    ShiftLeft,
    ShiftRight,
    Equal,
    NotEqual,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Not,
    Negate,
    Complement,
    ToBool,
    Jump,
    JumpIfFalse,
    Call,
    CallBuiltin,
    CallPointer,
    CallUnresolved,
    Return,
    Wait,
    WaitTillFrameEnd,
    Notify,
    WaitTill,
    WaitTillMatch,
    EndOn,
};

constexpr int kOpCount = 60;

// Call flags.
constexpr uint8_t kCallHasSelf = 1;
constexpr uint8_t kCallThread = 2;

struct Instr {
    Op op = Op::PushUndefined;
    int32_t a = 0;
    int32_t b = 0;
    uint8_t flags = 0;
    int32_t line = 0;
};

struct CompiledFunction {
    std::string name;  // lower-case
    std::string file;  // normalized path
    int32_t paramCount = 0;
    int32_t slotCount = 0;
    std::vector<Instr> code;  // empty: declared, never compiled
    std::vector<std::string> strings;
    std::vector<float> floats;

    // The string constant i as a value; the values are made at the first push and shared by
    // every push after it.
    const Value& stringValue(size_t i) const {
        if (stringValues.size() != strings.size()) [[unlikely]]
            stringValues.assign(strings.begin(), strings.end());
        return stringValues[i];
    }

private:
    mutable std::vector<Value> stringValues;
};

}  // namespace tlm::script
