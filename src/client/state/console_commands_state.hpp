#pragma once

// What the console keeps while it runs nested text.

namespace tlm::client {

// "exec" and "vstr" run console text again, at most this deep.
inline constexpr int kConsoleNestLimit = 16;

struct ConsoleState {
    int execDepth = 0;  // files being run by "exec"
    int nesting = 0;    // "exec" and "vstr" under way
    bool tooDeep = false;  // the limit was reached: the outermost text stops
};

}  // namespace tlm::client
