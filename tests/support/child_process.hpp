#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tlm::test {

struct ChildResult {
    int exitCode = -1;    // exit status when the child exited normally, else -1
    int signal = 0;       // the terminating signal, 0 when it exited normally
    bool timedOut = false;
    std::string out;      // everything written to standard output
    std::string err;      // everything written to standard error
};

struct ChildOptions {
    // Variables set (or replaced) in the child's environment; the rest is inherited.
    std::map<std::string, std::string> setEnv;
    // Variables removed from the child's environment.
    std::vector<std::string> unsetEnv;
    std::string input;    // written to the child's standard input, which is then closed
    std::string workDir;  // the child's working folder when not empty
    std::chrono::milliseconds timeout{30000};
};

// Runs argv[0] (a path) with the arguments and collects its output and exit.
// A child that outlives the timeout is killed and reported as timed out.
ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Path of a helper program built from a *_prog.cpp or *_plainprog.cpp file.
std::string testProgram(const std::string& name);

}  // namespace tlm::test
