#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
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
    bool keepInput = false;  // the input stays open for RunningChild::send until finish()
    std::string workDir;  // the child's working folder when not empty
    std::chrono::milliseconds timeout{30000};
};

// Runs argv[0] (a path) with the arguments and collects its output and exit.
// A child that outlives the timeout is killed and reported as timed out.
ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// A child that runs while the caller talks to it. Its input is written at the start and
// closed then, unless keepInput holds it open for send(); its output is read by pump() and
// the waits. A child still running at destruction is killed.
class RunningChild {
public:
    RunningChild(const std::vector<std::string>& argv, const ChildOptions& options = {});
    ~RunningChild();
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    // Reads what is there, waiting up to `waitMs` for the first bytes. False once both pipes
    // are closed.
    bool pump(int waitMs);
    // Reads until standard output holds `text` (at or after `from`) and the line it ends in is
    // whole (a text that ends in a line end is), the pipes close or the timeout passes: the
    // position of the text, or npos.
    size_t waitForLine(const std::string& text, std::chrono::milliseconds timeout, size_t from = 0);
    // Writes `text` to the child's open standard input; false when it is closed or the
    // child no longer reads it.
    bool send(const std::string& text);
    // Reads until the pipes close (killing the child at the timeout) and reaps it.
    ChildResult finish(std::chrono::milliseconds timeout);
    // True once the child exited and was reaped; then finish() returns at once.
    bool exited();
    // Sends the signal to the child while it has not been reaped; false when it could not.
    bool signal(int number);

    const std::string& out() const { return result_.out; }
    const std::string& err() const { return result_.err; }

private:
    void reap(bool block);
    void closeInput();
    int pid_ = -1;
    int fds_[2] = {-1, -1};
    int input_ = -1;
    bool reaped_ = false;
    ChildResult result_;
};

// Runs `body` in a forked child whose files may grow to at most `bytes`, a limit that holds
// for root too; the child ignores SIGXFSZ, so a write past the limit fails instead. The
// child's exit status is body's result; -1 when it did not exit normally.
int runWithFileSizeLimit(size_t bytes, const std::function<int()>& body);

// Path of a helper program built from a *_prog.cpp or *_plainprog.cpp file.
std::string testProgram(const std::string& name);

}  // namespace tlm::test
