/*
 * Redirects the process's standard output and standard error through pipes into a session log
 * file. startCapture opens the log, makes the pipes, keeps duplicates of descriptors 1 and 2,
 * writes a header, points 1 and 2 at the pipe write ends, publishes the Capture in gCapture and
 * starts the reader thread. readerLoop polls the pipes and a wake pipe; pumpLocked reads the
 * waiting bytes into per-stream pending strings, echoing them raw to the saved descriptors, and
 * takeLinesLocked cuts those strings into lines for writeLineLocked, which masks each line,
 * prefixes it with the elapsed time and applies the size caps. Every *Locked function needs
 * Capture::lock. stopCapture, registered with atexit, restores the descriptors, wakes and joins
 * the reader, then writes any unterminated tails.
 */
#include "log/capture.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/events.hpp"
#include "log/fatal.hpp"
#include "log/header.hpp"
#include "log/trace.hpp"
#include "util/ascii.hpp"

namespace tlm::log {
namespace {

namespace fs = std::filesystem;

// Longer lines are cut into pieces of at most this many bytes, each written as its own prefixed
// line.
constexpr std::size_t kMaxLine = 16384;
constexpr std::size_t kReadChunk = 8192;

// Set to null only when the reader thread cannot start; after a stop it keeps pointing at the old
// Capture, so runningCapture still returns it.
std::atomic<Capture*> gCapture{nullptr};
std::atomic<bool> gStopping{false};
// Both are set during dynamic initialization, so they approximate process start; log prefixes
// measure from Capture::startMs instead.
const std::int64_t gProcessStartMs = monoMs();
const std::int64_t gProcessStartTime = static_cast<std::int64_t>(std::time(nullptr));
// Registers stopCapture with atexit only once, even when a capture starts again after a stop.
std::once_flag gAtExitOnce;

// Resetting to -1 makes a second close of the same field do nothing.
void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The two write ends are passed separately because Capture does not store them; callers pass -1
// once those ends are already closed.
void closeAll(Capture& c, int outWrite, int errWrite) {
    for (int* fd : {&c.logFd, &c.outRead, &c.errRead, &c.wakeRead, &c.wakeWrite, &c.savedOut, &c.savedErr}) {
        closeFd(*fd);
    }
    closeFd(outWrite);
    closeFd(errWrite);
}

// Opens stem.log, else stem-n.log for n from 2 to 9; fills path and stem.
bool openMainLog(Capture& c, const std::string& stem) {
    // With stem "s" and s.log already present, O_EXCL fails with EEXIST and "s-2.log" is tried
    // next; any other open error ends the search at once.
    for (int n = 1; n <= 9; ++n) {
        std::string candidate = n == 1 ? stem : stem + "-" + std::to_string(n);
        std::string path = (fs::path(c.dir) / (candidate + ".log")).string();
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // The lock marks the log as live, so no other program's pruning deletes it.
        flock(fd, LOCK_EX | LOCK_NB);
        c.logFd = fd;
        c.path = path;
        c.stem = candidate;
        return true;
    }
    return false;
}

// dup2 replaces the target in place, so every later write to 1 or 2 goes to the restored file.
void restoreStandardDescriptor(int saved, int target) {
    if (saved >= 0) {
        dup2(saved, target);
        return;
    }
    // Without the original, point the descriptor at the null device rather than at a pipe
    // nobody reads any more.
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, target);
        close(null);
    }
}

// Stream 1 is standard error; any other value selects standard output.
std::string& pendingOf(Capture& c, int stream) { return stream == 1 ? c.pendingErr : c.pendingOut; }

// final=true also writes an unterminated tail as a line. Standard output's lines are written
// before standard error's.
void writeFinalLocked(Capture& c) {
    takeLinesLocked(c, 0, true);
    takeLinesLocked(c, 1, true);
}

}  // namespace

// CLOCK_MONOTONIC ignores wall-clock changes; tv_sec 5 with tv_nsec 250000000 gives 5250.
std::int64_t monoMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Uses no allocation and no stdio, so the fatal handler can call it. 754321 ms gives
// "[12:34.321]"; 5000 ms gives "[00:05.000]". At most 19 minute digits plus 9 other characters fit
// in the 32-byte buffer.
std::size_t formatElapsed(char* out, std::int64_t ms) {
    if (ms < 0) ms = 0;
    std::int64_t minutes = ms / 60000;
    int seconds = static_cast<int>((ms / 1000) % 60);
    int millis = static_cast<int>(ms % 1000);
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + minutes % 10);
        minutes /= 10;
    } while (minutes > 0);
    // Pads the minutes to at least two digits.
    if (n < 2) digits[n++] = '0';
    std::size_t len = 0;
    out[len++] = '[';
    while (n > 0) out[len++] = digits[--n];
    out[len++] = ':';
    out[len++] = static_cast<char>('0' + seconds / 10);
    out[len++] = static_cast<char>('0' + seconds % 10);
    out[len++] = '.';
    out[len++] = static_cast<char>('0' + millis / 100);
    out[len++] = static_cast<char>('0' + millis / 10 % 10);
    out[len++] = static_cast<char>('0' + millis % 10);
    out[len++] = ']';
    return len;
}

std::string elapsedPrefix(std::int64_t ms) {
    char buffer[32];
    return std::string(buffer, formatElapsed(buffer, ms));
}

Capture* runningCapture() { return gCapture.load(); }
bool captureStopping() { return gStopping.load(); }
void setCaptureStopping(bool stopping) { gStopping.store(stopping); }
std::int64_t processStartMs() { return gProcessStartMs; }
std::int64_t processStartTime() { return gProcessStartTime; }

// Prepares fixed character arrays so the signal handler can print the masked path and open the
// crash trace file without allocating. snprintf cuts longer paths at 1023 characters.
void setFatalTextsLocked(Capture& c) {
    std::snprintf(c.shownPath, sizeof c.shownPath, "%s", c.redactor.apply(c.path).c_str());
    std::snprintf(c.crashTracePath, sizeof c.crashTracePath, "%s",
                  (fs::path(c.dir) / (c.stem + "-trace-crash.log")).string().c_str());
}

bool captureActive() { return gCapture.load() != nullptr && !gStopping.load(); }

// A zero-byte write, or an error other than EINTR, drops the rest of the data.
void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Compares device numbers so any character-device alias of /dev/null counts; startCapture uses
// this to skip echoing to the null device.
bool isDevNull(int fd) {
    struct stat st{};
    struct stat null{};
    if (fd < 0 || fstat(fd, &st) != 0 || stat("/dev/null", &null) != 0) return false;
    return S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev;
}

// After the cap, every standard-error line is kept. A standard-output line survives only as a
// "life" or "net" event line or when it contains error, warning, fatal or failed in any case;
// "Connection FAILED" is kept.
bool keepAfterCap(std::string_view line, bool isErr) {
    if (isErr) return true;
    if (line.substr(0, 10) == "[ev] life " || line.substr(0, 9) == "[ev] net ") return true;
    std::string lower = util::asciiLower(line);
    for (const char* word : {"error", "warning", "fatal", "failed"}) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

// Masking comes first, so the cap decision and the written bytes both see the redacted text.
// written counts prefixes and the cap note too.
void writeLineLocked(Capture& c, std::string_view line, bool isErr, bool withPrefix) {
    if (c.logFd < 0) return;
    std::string masked = c.redactor.apply(line);
    if (c.capped) {
        if (c.written >= c.hardCap || !keepAfterCap(masked, isErr)) return;
    }
    // Elapsed time runs from Capture::startMs, the moment the capture started.
    std::int64_t elapsed = monoMs() - c.startMs;
    std::string out;
    if (withPrefix) {
        out = elapsedPrefix(elapsed);
        out += isErr ? "! " : " ";
    }
    out += masked;
    out += '\n';
    // The first line that would pass softCap writes the note and turns capping on. With softCap
    // 10485760 the note says "10 MB" (integer division). That line is still written if
    // keepAfterCap accepts it, so written can end above softCap. hardCap is checked only before
    // later lines, so one line can also pass it.
    if (!c.capped && c.written + out.size() > c.softCap) {
        c.capped = true;
        std::string note = elapsedPrefix(elapsed) + " log capped at " + std::to_string(c.softCap / 1048576) +
                           " MB: from here only errors, warnings and lifecycle lines\n";
        writeAll(c.logFd, note.data(), note.size());
        c.written += note.size();
        if (!keepAfterCap(masked, isErr)) return;
    }
    writeAll(c.logFd, out.data(), out.size());
    c.written += out.size();
}

// A trailing '\r' is dropped from each line. The do-while writes an empty line once instead of
// skipping it.
void takeLinesLocked(Capture& c, int stream, bool final) {
    std::string& pending = pendingOf(c, stream);
    bool isErr = stream == 1;
    std::size_t pos = 0;
    // pos marks the start of the unconsumed text; a single erase after the loop avoids shifting
    // the buffer once per line.
    for (std::size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', pos)) {
        std::string_view line(pending.data() + pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        do {
            writeLineLocked(c, line.substr(0, kMaxLine), isErr, true);
            line.remove_prefix(std::min(line.size(), kMaxLine));
        } while (!line.empty());
        pos = nl + 1;
    }
    pending.erase(0, pos);
    // An unterminated tail of 40000 bytes writes two 16384-byte pieces and keeps 7232 bytes
    // waiting for more input.
    while (pending.size() > kMaxLine) {
        writeLineLocked(c, std::string_view(pending).substr(0, kMaxLine), isErr, true);
        pending.erase(0, kMaxLine);
    }
    if (final && !pending.empty()) {
        writeLineLocked(c, pending, isErr, true);
        pending.clear();
    }
}

// Drains standard error before standard output, so lines from the two streams written in one pump
// are not kept in their true order. A read error such as EAGAIN on the non-blocking pipe ends the
// stream's loop. EOF marks the stream closed and writes its tail.
void pumpLocked(Capture& c) {
    char buffer[kReadChunk];
    for (int stream : {1, 0}) {
        std::atomic<bool>& open = stream == 1 ? c.errOpen : c.outOpen;
        if (!open.load()) continue;
        int fd = stream == 1 ? c.errRead : c.outRead;
        bool echo = stream == 1 ? c.echoErr : c.echoOut;
        int saved = stream == 1 ? c.savedErr : c.savedOut;
        bool eof = false;
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                if (echo) writeAll(saved, buffer, static_cast<std::size_t>(n));
                pendingOf(c, stream).append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) {
                open.store(false);
                eof = true;
            } else if (errno == EINTR) {
                continue;
            }
            break;
        }
        takeLinesLocked(c, stream, eof);
    }
}

// Records its thread id so the fatal handler can tell whether it is running on the reader.
void readerLoop(Capture& c) {
    c.readerId = pthread_self();
    c.readerStarted.store(true);
    for (;;) {
        pollfd fds[3];
        nfds_t count = 0;
        // Closed streams leave the poll set; the wake pipe is always polled last, with no timeout.
        if (c.outOpen.load()) fds[count++] = {c.outRead, POLLIN, 0};
        if (c.errOpen.load()) fds[count++] = {c.errRead, POLLIN, 0};
        nfds_t wake = count;
        fds[count++] = {c.wakeRead, POLLIN, 0};
        int ready;
        do {
            ready = poll(fds, count, -1);
        } while (ready < 0 && errno == EINTR);

        // readerBusy is raised before taking the lock, so waitForReader also waits while the
        // reader is blocked on the lock.
        c.readerBusy.store(true);
        std::unique_lock<std::mutex> guard(c.lock);
        pumpLocked(c);
        // A byte on the wake pipe, written by stopCapture, or a poll failure ends the thread after
        // a last pump and a final flush of the tails.
        if (ready < 0 || fds[wake].revents != 0) {
            writeFinalLocked(c);
            guard.unlock();
            c.readerBusy.store(false);
            return;
        }
        guard.unlock();
        c.readerBusy.store(false);
        // Both pipes at EOF: there is nothing left to wait for.
        if (!c.outOpen.load() && !c.errOpen.load()) return;
    }
}

// After a stop, gStopping stays true, so a new capture may start; the old Capture is never freed.
bool startCapture(const CaptureOptions& options) {
    if (gCapture.load() != nullptr && !gStopping.load()) return true;
    std::error_code ec;
    // Errors from create_directories are ignored; the is_directory check decides.
    if (!options.dir.empty()) fs::create_directories(options.dir, ec);
    if (options.dir.empty() || !fs::is_directory(options.dir, ec)) return false;

    auto capture = std::make_unique<Capture>();
    Capture& c = *capture;
    c.softCap = options.softCap;
    // hardCap is never below softCap.
    c.hardCap = std::max(options.hardCap, options.softCap);
    c.redactor = Redactor::fromEnvironment();
    c.dir = options.dir.string();

    std::vector<std::string> crashes =
        crashReportsSince(options.dir, options.program, options.crashDir, options.crashPrefixes);
    std::int64_t startTime = static_cast<std::int64_t>(std::time(nullptr));
    std::string stem = sessionStem(options.program, startTime, "");
    pruneLogs(options.dir, stem, 10, 104857600);
    if (!openMainLog(c, stem)) return false;

    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, wakePipe[2] = {-1, -1};
    // If any pipe2 fails, every end already created is closed; the -1 entries are skipped.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 || pipe2(wakePipe, O_CLOEXEC) != 0) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], wakePipe[0], wakePipe[1]}) {
            if (fd >= 0) close(fd);
        }
        closeFd(c.logFd);
        return false;
    }
    c.outRead = outPipe[0];
    c.errRead = errPipe[0];
    c.wakeRead = wakePipe[0];
    c.wakeWrite = wakePipe[1];
    // Non-blocking read ends let pumpLocked read until a pipe is empty without stalling while it
    // holds the lock.
    fcntl(c.outRead, F_SETFL, fcntl(c.outRead, F_GETFL) | O_NONBLOCK);
    fcntl(c.errRead, F_SETFL, fcntl(c.errRead, F_GETFL) | O_NONBLOCK);

    // Flushes before the swap so text already buffered reaches the original destinations instead
    // of the log.
    std::fflush(stdout);
    std::fflush(stderr);
    // The minimum of 3 keeps the saved copies off descriptors 0 to 2, and CLOEXEC keeps them out
    // of executed programs.
    c.savedOut = fcntl(1, F_DUPFD_CLOEXEC, 3);
    c.savedErr = fcntl(2, F_DUPFD_CLOEXEC, 3);
    c.echoOut = c.savedOut >= 0 && !isDevNull(c.savedOut);
    c.echoErr = c.savedErr >= 0 && !isDevNull(c.savedErr);

    c.startMs = monoMs();
    // Nothing else can see c yet, so this runs without the lock.
    setFatalTextsLocked(c);
    {
        std::lock_guard<std::mutex> guard(c.lock);
        for (const auto& line : headerBlock(options, startTime, c.path, crashes)) {
            writeLineLocked(c, line, false, false);
        }
    }

    // If either redirection fails, both standard descriptors are put back before everything is
    // closed.
    if (dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0) {
        restoreStandardDescriptor(c.savedOut, 1);
        restoreStandardDescriptor(c.savedErr, 2);
        closeAll(c, outPipe[1], errPipe[1]);
        return false;
    }
    // After this, descriptors 1 and 2 are the pipes' only write ends in this process, so restoring
    // them in stopCapture gives the reader EOF.
    close(outPipe[1]);
    close(errPipe[1]);
    // Line buffering sends each stdout line into the pipe promptly even though it is no longer a
    // terminal.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    setEventsEnabled(options.events);
    // The flag is cleared and the capture published before the thread starts, so the reader and
    // other callers find a live capture.
    gStopping.store(false);
    gCapture.store(&c);
    try {
        c.reader = std::thread(readerLoop, std::ref(c));
    } catch (const std::system_error&) {
        // No reader: the standard descriptors must not stay on pipes nobody drains.
        gCapture.store(nullptr);
        setEventsEnabled(false);
        restoreStandardDescriptor(c.savedOut, 1);
        restoreStandardDescriptor(c.savedErr, 2);
        closeAll(c, -1, -1);
        return false;
    }
    capture.release();  // lives until the process ends
    std::call_once(gAtExitOnce, [] { std::atexit(stopCapture); });
    // Installed only after publishing, so the handler can find the capture.
    installFatalHandlers();
    return true;
}

// exchange lets only the first caller go past this point. The flag is cleared around dumpTrace so
// code that checks captureStopping still treats the capture as live during the dump.
void stopCapture() {
    Capture* c = gCapture.load();
    if (c == nullptr || gStopping.exchange(true)) return;
    if (traceRingUsed()) {
        gStopping.store(false);
        dumpTrace("exit");
        gStopping.store(true);
    }
    // Flushing first sends buffered stdio text into the pipes before they lose their writers.
    std::fflush(stdout);
    std::fflush(stderr);
    restoreStandardDescriptor(c->savedOut, 1);
    restoreStandardDescriptor(c->savedErr, 2);
    // The reader wakes, pumps once more and exits. The final pump under the lock then picks up
    // anything still left, including when the reader had already ended at EOF.
    writeAll(c->wakeWrite, "q", 1);
    if (c->reader.joinable()) c->reader.join();
    std::lock_guard<std::mutex> guard(c->lock);
    pumpLocked(*c);
    writeFinalLocked(*c);
}

// Pumping first places the line after all standard output already in the pipe.
void headerLine(std::string_view key, std::string_view value) {
    Capture* c = gCapture.load();
    if (c == nullptr || gStopping.load()) return;
    std::fflush(stdout);
    std::lock_guard<std::mutex> guard(c->lock);
    pumpLocked(*c);
    std::string line(key);
    line += ": ";
    line += value;
    writeLineLocked(*c, line, false, true);
}

void drain() {
    std::fflush(stdout);
    std::fflush(stderr);
    Capture* c = gCapture.load();
    if (c == nullptr || gStopping.load()) return;
    std::lock_guard<std::mutex> guard(c->lock);
    pumpLocked(*c);
}

}  // namespace tlm::log
