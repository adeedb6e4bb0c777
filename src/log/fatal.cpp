/*
 * Installs handlers for crash signals and for std::terminate. On a crash the handler runs on the
 * alternate stack and writes into the running capture's log using only descriptor writes and fixed
 * buffers. It waits briefly for the reader, then writes a fatal line and a backtrace, copies
 * unread pipe bytes raw, dumps the trace ring to the crash trace file, and tells the original
 * stderr where the log is. Finally it restores descriptors 1 and 2 and raises the signal again;
 * SA_RESETHAND has already put back the default action.
 */
#include "log/fatal.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "log/capture.hpp"
#include "log/trace.hpp"

namespace tlm::log {
namespace {

constexpr std::size_t kAltStackBytes = 65536;
constexpr int kMaxFrames = 64;
// 30 tries of 10 ms give the 300 ms wait.
constexpr int kDrainTries = 30;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE, SIGTRAP};

std::atomic<bool> gInstalled{false};
// If a second fatal signal arrives while a report is running, the handler skips the report and
// raises the signal with the default action.
std::atomic<bool> gInHandler{false};
std::atomic<bool> gFatalExitForTest{false};
void* gAltStack = nullptr;

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        case SIGFPE: return "SIGFPE";
        case SIGTRAP: return "SIGTRAP";
        default: return "signal";
    }
}

// Appends text to a fixed buffer, cutting at its end (keeps room for nothing else).
struct FixedLine {
    char text[512];
    std::size_t size = 0;

    void add(const char* s, std::size_t n) {
        while (n > 0 && size < sizeof text - 1) {
            text[size++] = *s++;
            --n;
        }
    }
    void add(const char* s) { add(s, std::strlen(s)); }
    // Negation through unsigned keeps INT_MIN correct; -11 prints "-11".
    void addNumber(int value) {
        char digits[16];
        int n = 0;
        unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0);
        if (value < 0) add("-", 1);
        while (n > 0) add(&digits[--n], 1);
    }
};

// A closed stream, or a failed FIONREAD, counts as 0 bytes.
int pendingBytes(int fd, const std::atomic<bool>& open) {
    int bytes = 0;
    if (open.load() && ioctl(fd, FIONREAD, &bytes) != 0) bytes = 0;
    return bytes;
}

// Gives the reader up to 300 ms to move what waits in the pipes into the log.
void waitForReader(const Capture& c) {
    // A crash on the reader thread itself would wait the full 300 ms for a reader that cannot run,
    // so the wait is skipped.
    if (c.readerStarted.load() && pthread_equal(pthread_self(), c.readerId)) return;
    for (int i = 0; i < kDrainTries; ++i) {
        if (pendingBytes(c.outRead, c.outOpen) == 0 && pendingBytes(c.errRead, c.errOpen) == 0 &&
            !c.readerBusy.load()) {
            return;
        }
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// Copies what is left in one pipe into the log unchanged, and to the terminal when echoed.
void copyRest(int fd, bool open, int logFd, bool echo, int saved) {
    if (!open) return;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 1) return;
        writeAll(logFd, buffer, static_cast<std::size_t>(n));
        if (echo) writeAll(saved, buffer, static_cast<std::size_t>(n));
    }
}

// The whole ring, unmasked, into the crash trace file; a planted file or link is left alone.
void writeCrashTrace(const char* path) {
    TraceRing* ring = traceRingIfCreated();
    if (path[0] == '\0' || ring == nullptr || ring->buffer == nullptr) return;
    std::uint64_t written = ring->written.load();
    std::uint64_t capacity = ring->capacity;
    if (written == 0 || capacity == 0) return;
    // 0600 limits the dump to its owner.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    static const char kTitle[] = "trace dump (fatal signal), the whole ring\n";
    writeAll(fd, kTitle, sizeof kTitle - 1);
    // Once the ring has wrapped, the oldest byte is at written % capacity. With capacity 100 and
    // written 250, bytes 50 to 99 are written, then 0 to 49.
    if (written > capacity) {
        std::size_t pos = static_cast<std::size_t>(written % capacity);
        writeAll(fd, ring->buffer + pos, static_cast<std::size_t>(capacity) - pos);
        writeAll(fd, ring->buffer, pos);
    } else {
        writeAll(fd, ring->buffer, static_cast<std::size_t>(written));
    }
    close(fd);
}

void report(Capture& c, int sig) {
    waitForReader(c);

    FixedLine line;
    char prefix[32];
    line.add(prefix, formatElapsed(prefix, monoMs() - c.startMs));
    line.add("! fatal: signal ");
    line.addNumber(sig);
    line.add(" (");
    line.add(signalName(sig));
    line.add("): the log ends here; the core dump is kept by systemd-coredump, listed by coredumpctl");
    line.add("\n");
    writeAll(c.logFd, line.text, line.size);

    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, c.logFd);

    copyRest(c.outRead, c.outOpen.load(), c.logFd, c.echoOut, c.savedOut);
    copyRest(c.errRead, c.errOpen.load(), c.logFd, c.echoErr, c.savedErr);

    writeCrashTrace(c.crashTracePath);

    if (c.echoErr) {
        static const char kNote[] = "fatal: signal; log: ";
        writeAll(c.savedErr, kNote, sizeof kNote - 1);
        writeAll(c.savedErr, c.shownPath, std::strlen(c.shownPath));
        writeAll(c.savedErr, "\n", 1);
    }
    // Later writes to 1 and 2 then reach the original files instead of pipes that are no longer
    // drained.
    if (c.savedOut >= 0) dup2(c.savedOut, 1);
    if (c.savedErr >= 0) dup2(c.savedErr, 2);
}

void fatalHandler(int sig, siginfo_t*, void*) {
    if (gInHandler.exchange(true)) {
        raise(sig);
        return;
    }
    Capture* c = runningCapture();
    if (!captureStopping() && c != nullptr && c->logFd >= 0) report(*c, sig);
    // Exits with 128 plus the signal number instead of raising; SIGSEGV 11 gives 139.
    if (gFatalExitForTest.load()) _exit(128 + sig);
    raise(sig);
}

// The message goes through stderr, which is the capture pipe while a capture runs. abort then
// raises SIGABRT, whose handler copies the rest into the log.
void onTerminate() {
    std::string text = "std::terminate without an exception";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
            text = "not a std::exception";
        }
    }
    std::fprintf(stderr, "fatal: uncaught exception: %s\n", text.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace

void setFatalExitForTest(bool on) { gFatalExitForTest.store(on); }

void installFatalHandlers() {
    if (gInstalled.exchange(true)) return;
    // The first backtrace call may load libraries and allocate, so it is done here rather than
    // inside the signal handler.
    void* warm[4];
    backtrace(warm, 4);

    // sigaltstack applies only to the calling thread; on other threads the handler runs on their
    // normal stack.
    if (gAltStack == nullptr) gAltStack = std::malloc(kAltStackBytes);
    if (gAltStack != nullptr) {
        stack_t stack{};
        stack.ss_sp = gAltStack;
        stack.ss_size = kAltStackBytes;
        stack.ss_flags = 0;
        sigaltstack(&stack, nullptr);
    }

    struct sigaction action{};
    action.sa_sigaction = fatalHandler;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER lets the raise inside the handler deliver at once, with the default action
    // already restored by SA_RESETHAND.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    for (int sig : kFatalSignals) sigaction(sig, &action, nullptr);

    std::set_terminate(onTerminate);
}

}  // namespace tlm::log
