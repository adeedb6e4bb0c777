#pragma once

// Shared helpers for the file system tests.

#include "support/child_process.hpp"
#include "support/errors.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tlm::test {

// Runs a Python program (the system's python3) with the arguments.
inline ChildResult runPython(const std::string& program, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", program};
    argv.insert(argv.end(), args.begin(), args.end());
    return runChild(argv);
}

inline std::string asString(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

inline void putU16(std::string& bytes, size_t offset, uint16_t v) {
    bytes[offset] = static_cast<char>(v & 0xFF);
    bytes[offset + 1] = static_cast<char>(v >> 8);
}

inline void putU32(std::string& bytes, size_t offset, uint32_t v) {
    putU16(bytes, offset, static_cast<uint16_t>(v & 0xFFFF));
    putU16(bytes, offset + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace tlm::test
