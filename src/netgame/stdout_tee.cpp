#include "netgame/stdout_tee.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "log/capture.hpp"

namespace tlm::netgame {
namespace {

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Makes target refer to what source refers to, keeping target out of started programs
// when it was so before.
bool redirect(int source, int target) {
    const int flags = fcntl(target, F_GETFD);
    if (dup2(source, target) < 0) return false;
    if (flags >= 0 && (flags & FD_CLOEXEC) != 0) fcntl(target, F_SETFD, FD_CLOEXEC);
    return true;
}

}  // namespace

StdoutTee::~StdoutTee() { stop(); }

bool StdoutTee::holdsPipe(int fd) const {
    struct stat st {};
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && static_cast<uint64_t>(st.st_dev) == pipeDev &&
           static_cast<uint64_t>(st.st_ino) == pipeIno;
}

bool StdoutTee::start() {
    if (savedStdout >= 0) return true;
    int fds[2] = {-1, -1};
    if (pipe(fds) != 0) return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    struct stat st {};
    fstat(fds[1], &st);
    pipeDev = static_cast<uint64_t>(st.st_dev);
    pipeIno = static_cast<uint64_t>(st.st_ino);

    // Under a running log capture the tee goes below it, on the capture's copy of the real
    // output: the log keeps every line, and the tee keeps working when the capture stops
    // first (which puts its copy back on descriptor 1).
    std::fflush(stdout);
    log::drain();
    log::Capture* capture = log::captureActive() ? log::runningCapture() : nullptr;
    bool redirected = false;
    if (capture != nullptr) {
        std::lock_guard<std::mutex> guard(capture->lock);
        if (capture->savedOut >= 0) {
            savedStdout = fcntl(capture->savedOut, F_DUPFD_CLOEXEC, 3);
            redirected = savedStdout >= 0 && redirect(fds[1], capture->savedOut);
            if (redirected) capture->echoOut = true;
        }
    }
    if (!redirected && savedStdout < 0) {
        savedStdout = fcntl(1, F_DUPFD_CLOEXEC, 3);
        redirected = savedStdout >= 0 && dup2(fds[1], 1) >= 0;
    }
    close(fds[1]);
    pipeRead = fds[0];
    if (!redirected) {
        closeFd(pipeRead);
        closeFd(savedStdout);
        return false;
    }
    try {
        reader = std::thread(&StdoutTee::readLoop, this);
    } catch (const std::system_error&) {
        stop();
        throw;
    }
    return true;
}

void StdoutTee::stop() {
    if (savedStdout < 0) return;
    std::fflush(stdout);
    log::drain();
    // Every descriptor that still writes into the pipe goes back to the real output; the
    // reader then sees the end of the pipe.
    if (log::Capture* capture = log::runningCapture()) {
        std::lock_guard<std::mutex> guard(capture->lock);
        if (holdsPipe(capture->savedOut) && redirect(savedStdout, capture->savedOut)) {
            capture->echoOut = !log::isDevNull(capture->savedOut);
        }
    }
    if (holdsPipe(1)) dup2(savedStdout, 1);
    if (reader.joinable()) reader.join();
    closeFd(pipeRead);
    closeFd(savedStdout);
}

std::string StdoutTee::take() {
    std::lock_guard<std::mutex> guard(mutex);
    return std::exchange(pending, {});
}

void StdoutTee::readLoop() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeRead, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        log::writeAll(savedStdout, buffer, static_cast<size_t>(n));
        std::lock_guard<std::mutex> guard(mutex);
        pending.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace tlm::netgame
