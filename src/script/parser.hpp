#pragma once

// Parses one script file into a syntax tree.

#include "script/ast.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tlm::script {

class ParseError : public std::runtime_error {
public:
    ParseError(const std::string& fileName, int32_t line, const std::string& text)
        : std::runtime_error(fileName + ":" + std::to_string(line) + ": " + text), line(line) {}
    int32_t line;
};

// Deeper nesting of statements and expressions fails instead of exhausting the stack.
constexpr int kMaxParseDepth = 1000;

// The file node of the source; throws ParseError at the first fault.
std::unique_ptr<Node> parseScript(std::string_view source, const std::string& fileName);

}  // namespace tlm::script
