#pragma once

// Compiles one parsed script function into bytecode.

#include "script/ast.hpp"
#include "script/bytecode.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace tlm::script {

class VM;

class CompileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Deeper statement or expression nesting fails instead of exhausting the stack. Anything the
// parser accepts stays below it.
constexpr int kMaxCompileDepth = 1100;

class Compiler {
public:
    Compiler(VM& vm, std::string file) : vm(vm), file(std::move(file)) {}

    // Compiles a function node into the machine's entry of that name in the current file.
    void function(const Node& node);

    void statement(const Node& node);
    void exprStatement(const Node& node);
    void expr(const Node& node);
    void ref(const Node& node);
    void call(const Node& node, bool statement);
    static Op binaryOp(const std::string& text);
    int32_t slot(const std::string& name);
    int32_t str(const std::string& text);
    size_t emit(Op op, int32_t a, int32_t b, int32_t line, uint8_t flags = 0);

    VM& vm;
    std::string file;
    CompiledFunction fn;
    int32_t devDepth = 0;
    std::unordered_map<std::string, int32_t> slots;
    std::vector<std::vector<size_t>> breaks;
    std::vector<std::vector<size_t>> continues;

private:
    struct Nest {
        explicit Nest(Compiler& c);
        ~Nest() { --c.depth_; }
        Compiler& c;
    };

    size_t here() const { return fn.code.size(); }
    void patch(size_t at, size_t target) { fn.code[at].a = static_cast<int32_t>(target); }
    void closeLoop(size_t end, size_t continueTarget);
    void ifStatement(const Node& node);
    void whileStatement(const Node& node);
    void forStatement(const Node& node);
    void switchStatement(const Node& node);
    void jumpOut(const Node& node, std::vector<std::vector<size_t>>& lists, const char* error);
    void logical(const Node& node);
    void literal(const Node& node);
    void funcRef(const Node& node);
    bool eventCall(const Node& node, const std::string& name, bool statement);
    void waittill(const Node& node);

    int depth_ = 0;
};

}  // namespace tlm::script
