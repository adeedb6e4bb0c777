/*
 * Runs a program as a forked child, with pipes on its stdin, stdout and stderr, an edited
 * environment and an optional working directory. The constructor forks and sends options.input,
 * then closes stdin unless keepInput is set. pump() polls both output pipes and appends what is
 * readable to the result; waitForLine and finish loop over it. reap() records the exit status
 * once, and the destructor kills and reaps a child not yet reaped. runWithFileSizeLimit separately
 * forks to run a function under a file-size limit.
 */
#include "support/child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tlm::test {
namespace {

std::vector<std::string> childEnvironment(const ChildOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        // A setEnv name is dropped from the inherited list and appended with its new value, so it
        // replaces the old one rather than appearing twice.
        bool dropped = options.setEnv.count(name) > 0;
        for (const auto& u : options.unsetEnv) dropped = dropped || u == name;
        if (!dropped) env.push_back(entry);
    }
    for (const auto& [name, value] : options.setEnv) env.push_back(name + "=" + value);
    return env;
}

// Null-terminated array pointing into `strings`; it stays valid only while those strings are
// neither changed nor freed.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

RunningChild::RunningChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    if (argv.empty()) throw std::invalid_argument("runChild: empty argument list");
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("runChild: pipe failed");

    // Built before fork, so the child only calls dup2, close, chdir, execve and _exit.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = childEnvironment(options);
    std::vector<char*> argPtrs = pointers(args);
    std::vector<char*> envPtrs = pointers(env);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("runChild: fork failed");
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // Every pipe end is closed after the dup2 calls. Otherwise the child would hold extra
        // write ends, and the parent would never read end of file.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        // Exit 126 means chdir failed; 127 means execve returned. execve takes argv[0] as a path,
        // with no PATH search.
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        execve(argPtrs[0], argPtrs.data(), envPtrs.data());
        _exit(127);
    }
    pid_ = pid;
    // The parent closes the child's ends, so end of file arrives once the child's copies close.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    fds_[0] = outPipe[0];
    fds_[1] = errPipe[0];

    input_ = inPipe[1];
    // The send result is ignored here.
    send(options.input);
    if (!options.keepInput) closeInput();
}

bool RunningChild::send(const std::string& text) {
    // False once input is closed.
    if (input_ < 0) return false;
    // A child that does not read its input gets EPIPE, not SIGPIPE.
    auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(input_, text.data() + written, text.size() - written);
        // Interrupted writes retry; an error or zero-byte write stops early, and the send returns
        // false.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    ::signal(SIGPIPE, oldPipe);
    return written == text.size();
}

void RunningChild::closeInput() {
    // -1 marks input closed, so a second call does nothing.
    if (input_ >= 0) close(input_);
    input_ = -1;
}

RunningChild::~RunningChild() {
    closeInput();
    for (int& fd : fds_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    // SIGKILL, then a blocking wait, so no unreaped child is left behind.
    if (!reaped_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
}

bool RunningChild::pump(int waitMs) {
    pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    std::string* sinks[2] = {&result_.out, &result_.err};
    // With both pipes closed there is nothing to poll.
    if (fds_[0] < 0 && fds_[1] < 0) return false;
    const int ready = poll(fds, 2, waitMs);
    // A poll error other than EINTR closes both pipes, which ends every reading loop.
    if (ready < 0 && errno != EINTR) {
        for (int& fd : fds_) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    for (int i = 0; ready > 0 && i < 2; ++i) {
        // POLLHUP and POLLERR also lead to a read, so end of file is seen and the pipe closed.
        if (fds_[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[65536];
        // At most one 64 KiB read per pipe per call; callers loop for more.
        ssize_t n = read(fds_[i], buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // End of file or a read error other than EINTR closes that pipe.
            close(fds_[i]);
            fds_[i] = -1;
        }
    }
    return fds_[0] >= 0 || fds_[1] >= 0;
}

size_t RunningChild::waitForLine(const std::string& text, std::chrono::milliseconds timeout, size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The line that holds the text's last byte is whole: a text that ends in a line end
        // needs no line after it.
        const size_t at = result_.out.find(text, from);
        // For "ready\n" found at 10, the newline search starts at 15, the text's own newline. For
        // "ready" it starts at 14, so a newline must follow the final y. An empty text searches
        // from where it was found.
        if (at != std::string::npos && result_.out.find('\n', at + std::max<size_t>(text.size(), 1) - 1) != std::string::npos)
            return at;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Each wait is at most 100 ms so the deadline is checked. The result is npos on timeout,
        // or when both pipes close without the line.
        if (left.count() <= 0 || !pump(static_cast<int>(std::min<int64_t>(left.count(), 100)))) return std::string::npos;
    }
}

ChildResult RunningChild::finish(std::chrono::milliseconds timeout) {
    // Input is closed first, so a child reading stdin sees end of file.
    closeInput();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // On timeout the child is killed and timedOut set; the reap below still collects its
        // status.
        if (left.count() <= 0) {
            if (!reaped_) kill(pid_, SIGKILL);
            result_.timedOut = true;
            break;
        }
        // Reads stop as soon as both pipes have closed.
        if (!pump(static_cast<int>(left.count()))) break;
    }
    for (int& fd : fds_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    reap(true);
    return result_;
}

bool RunningChild::exited() {
    // Non-blocking: false while the child still runs.
    reap(false);
    return reaped_;
}

bool RunningChild::signal(int number) {
    // False once reaped, for a negative pid, or when kill fails.
    if (reaped_ || pid_ < 0) return false;
    return kill(pid_, number) == 0;
}

void RunningChild::reap(bool block) {
    if (reaped_) return;
    int status = 0;
    pid_t got;
    // Interrupted waits retry. With WNOHANG a running child returns 0, which leaves it unreaped.
    while ((got = waitpid(pid_, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got != pid_) {
        // A waitpid error marks the child reaped, so no later kill or wait targets that pid.
        if (got < 0) reaped_ = true;  // not our child any more
        return;
    }
    reaped_ = true;
    // exitCode is set only on a normal exit, and signal only on death by a signal.
    if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
}

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    RunningChild child(argv, options);
    return child.finish(options.timeout);
}

std::string testProgram(const std::string& name) { return std::string(TLM_TEST_BIN_DIR) + "/" + name; }

int runWithFileSizeLimit(size_t bytes, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Ignoring SIGXFSZ makes a write past the limit fail instead of killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The exit status keeps only the low 8 bits of body's result.
        _exit(body());
    }
    int status = 0;
    // -1 also covers a failed wait and a child that did not exit normally.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace tlm::test
