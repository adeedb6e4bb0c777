#pragma once

#include <stdexcept>
#include <string>

namespace tlm::test {

// The message of the runtime error that f throws, or "(no error)".
template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace tlm::test
