#pragma once

#include <cstring>
#include <string>

#include "support/child_process.hpp"

extern char** environ;

namespace tlm::test {

// The child sees only the TLM_ variables that the options set.
inline void unsetOtherTlmVariables(ChildOptions& options) {
    for (char** e = environ; *e != nullptr; ++e) {
        std::string name(*e, std::strcspn(*e, "="));
        if (name.rfind("TLM_", 0) == 0 && options.setEnv.count(name) == 0) options.unsetEnv.push_back(name);
    }
}

}  // namespace tlm::test
