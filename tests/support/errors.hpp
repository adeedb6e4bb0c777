#pragma once

// The message of the std::runtime_error that a call throws, for tables of error texts.

#include <stdexcept>
#include <string>
#include <utility>

namespace tlm::test {

// What `f()` throws as std::runtime_error, or "(no error)" when it returns.
template <typename F>
std::string errorOf(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace tlm::test
