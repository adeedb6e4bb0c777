/*
 * Keeps every trace line in a process-wide in-memory ring, echoes its text to the terminal, and
 * writes recent ring contents to a dump file on request. trace() stamps each line with the time
 * since the capture or process start and appends it to the ring under the ring lock. It then
 * writes the bare text either to the capture's saved descriptors or to the given stream.
 * dumpTrace() takes the dump lock before the ring lock, copies the ring, keeps the lines from the
 * last 60 s and writes them redacted to a new file beside the session log. applyTraceSwitches()
 * turns settings words into environment variables that tracing code reads.
 */
#include "log/trace.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <new>
#include <unistd.h>

#include "util/ascii.hpp"
#include "log/capture.hpp"
#include "log/logfiles.hpp"
#include "log/redact.hpp"

namespace tlm::log {
namespace {

namespace fs = std::filesystem;

// Window length, minimum gap and lifetime cap of dumps for reasons other than "command"; the gap
// and cap are checked under the dump lock.
constexpr std::int64_t kDumpSpanMs = 60000;
constexpr std::int64_t kDumpIntervalMs = 10000;
constexpr int kMaxDumps = 20;

// Published once the ring exists, so traceRingIfCreated and traceRingUsed can read it without
// constructing the ring.
std::atomic<TraceRing*> gRing{nullptr};
std::atomic<bool> gTracesOn{false};

struct DumpThrottle {
    std::mutex lock;  // the dump lock; taken before the ring lock
    // Starts far in the past so the first dump always passes the 10 s gap check.
    std::int64_t lastDumpMs = -1000000;
    int dumpCount = 0;
};

DumpThrottle& dumpThrottle() {
    // Allocated with new and never deleted, so the throttle stays usable during static destruction
    // and exit.
    static DumpThrottle* throttle = new DumpThrottle;
    return *throttle;
}

TraceRing& ring() {
    // Built once and also published in gRing; like the throttle, the ring object is never deleted.
    static TraceRing* created = [] {
        auto* r = new TraceRing;
        gRing.store(r);
        return r;
    }();
    return *created;
}

// The static objects exist before any thread can trace.
[[maybe_unused]] const bool gStaticsReady = (ring(), dumpThrottle(), true);

// Zero point of the line prefixes and of the dump cut-off: the running capture's start, else the
// process start. Lines and cut-off must share this base for the 60 s window to line up.
std::int64_t traceBase() {
    Capture* c = runningCapture();
    return c != nullptr ? c->startMs : processStartMs();
}

// Copies a line into the ring at `written` modulo capacity; a line longer than the ring
// leaves only its last `capacity` bytes.
void recordLocked(TraceRing& r, std::string_view line) {
    std::uint64_t at = r.written.load();
    if (r.capacity > 0) {
        std::string_view tail = line;
        if (tail.size() > r.capacity) tail.remove_prefix(tail.size() - r.capacity);
        // Example with capacity 8, written 6 and a 5-byte line: pos is 6, the first 2 bytes go to
        // 6..7 and the other 3 to 0..2. A 10-byte line keeps its last 8 bytes and starts 2 bytes
        // further on, as if the dropped bytes had been written.
        std::uint64_t pos = (at + (line.size() - tail.size())) % r.capacity;
        std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(tail.size(), r.capacity - pos));
        std::memcpy(r.buffer + pos, tail.data(), first);
        std::memcpy(r.buffer, tail.data() + first, tail.size() - first);
    }
    // written counts every byte ever recorded, dropped ones included, so it can exceed capacity
    // and marks where the oldest byte sits.
    r.written.store(at + line.size());
}

std::string contentsLocked(const TraceRing& r) {
    std::uint64_t written = r.written.load();
    if (r.buffer == nullptr || r.capacity == 0) return {};
    // Before the ring wraps, bytes 0..written are the whole stream; after, the oldest byte is at
    // written modulo capacity, so the copy runs from there to the end, then from the start up to
    // it.
    if (written <= r.capacity) return std::string(r.buffer, static_cast<std::size_t>(written));
    std::size_t pos = static_cast<std::size_t>(written % r.capacity);
    std::string out(r.buffer + pos, static_cast<std::size_t>(r.capacity) - pos);
    out.append(r.buffer, pos);
    return out;
}

// The time of a prefixed line in milliseconds, or -1 when it has no prefix.
std::int64_t lineTime(std::string_view line) {
    // Parses a "[M:SS.mmm]" prefix with any number of minute digits: "[12:34.567] x" gives
    // 12*60000 + 34*1000 + 567 = 754567.
    if (line.size() <= 9 || line[0] != '[') return -1;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || line.find(']', colon) == std::string_view::npos) return -1;
    if (colon < 2 || colon + 7 > line.size() || line[colon + 3] != '.') return -1;
    std::int64_t minutes = 0;
    for (std::size_t i = 1; i < colon; ++i) {
        if (!util::isAsciiDigit(line[i])) return -1;
        minutes = minutes * 10 + (line[i] - '0');
    }
    for (std::size_t i : {colon + 1, colon + 2, colon + 4, colon + 5, colon + 6}) {
        if (!util::isAsciiDigit(line[i])) return -1;
    }
    auto digit = [&](std::size_t i) { return static_cast<std::int64_t>(line[i] - '0'); };
    return minutes * 60000 + (digit(colon + 1) * 10 + digit(colon + 2)) * 1000 + digit(colon + 4) * 100 +
           digit(colon + 5) * 10 + digit(colon + 6);
}

// Splits the ring copy into lines, dropping those older than the cut-off at the front.
std::vector<std::string_view> recentLines(std::string_view text, std::int64_t cutoff) {
    std::vector<std::string_view> lines;
    bool keeping = false;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // Only the leading run is filtered: once a line at or after the cut-off is kept, later
        // lines stay even without a prefix. Unprefixed lines give -1, so with a cut-off below -1
        // (under 60 s since the base) nothing is dropped.
        if (!keeping && lineTime(line) < cutoff) continue;
        keeping = true;
        lines.push_back(line);
    }
    return lines;
}

std::string fallbackStem() {
    // Chooses between the two program names by the executable's file name and builds the stem from
    // it and the process start time.
    std::string program = fs::path(executablePath()).filename() == "tlmserver" ? "tlmserver" : "talmora";
    return sessionStem(program, processStartTime(), "");
}

// Creates stem-trace-HHMMSS.log, else with "-n" for n from 2 to 9; never follows a link.
int createDumpFile(const fs::path& dir, const std::string& stem, std::string& path) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char hms[16];
    // strftime returns the number of characters written, so only those n bytes are used and no
    // terminator is needed.
    std::size_t n = std::strftime(hms, sizeof hms, "%H%M%S", &local);
    std::string base = stem + "-trace-" + std::string(hms, n);
    for (int i = 1; i <= 9; ++i) {
        path = (dir / (i == 1 ? base + ".log" : base + "-" + std::to_string(i) + ".log")).string();
        // O_EXCL refuses an existing name and O_NOFOLLOW a symbolic link as the last component;
        // only EEXIST moves on to the next suffix, any other error gives up. The file is readable
        // and writable by its owner only.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    // All nine names are taken; path is left holding the last one tried.
    return -1;
}

// Separators between switch words; '#' comments are handled by the caller.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';'; }

bool knownSwitch(std::string_view name) {
    for (const char* known : kTraceSwitches) {
        if (name == known) return true;
    }
    return false;
}

}  // namespace

void trace(const char* /*category*/, std::string_view text, std::FILE* stream) {
    // Text already ending in a newline gets no second one, in the ring or on the terminal.
    bool endsLine = !text.empty() && text.back() == '\n';
    std::string line = elapsedPrefix(monoMs() - traceBase());
    line += ' ';
    line += text;
    if (!endsLine) line += '\n';

    TraceRing& r = ring();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        if (r.buffer == nullptr) {
            // Allocated on first use; a failed allocation leaves capacity 0 so the next trace
            // retries, and the text is still shown on the terminal.
            r.buffer = new (std::nothrow) char[kTraceRingBytes];
            r.capacity = r.buffer != nullptr ? kTraceRingBytes : 0;
        }
        if (r.buffer != nullptr) recordLocked(r, line);
    }

    Capture* c = runningCapture();
    // During a capture the bare text goes only to the descriptor the capture saved for that
    // stream, and only if echo is on for it; nothing is written to stream itself.
    if (c != nullptr && !captureStopping()) {
        bool isErr = stream == stderr;
        if (isErr ? c->echoErr : c->echoOut) {
            int fd = isErr ? c->savedErr : c->savedOut;
            writeAll(fd, text.data(), text.size());
            if (!endsLine) writeAll(fd, "\n", 1);
        }
        return;
    }
    // Outside a capture, or while it stops, the text goes to the stream without the time prefix.
    std::fwrite(text.data(), 1, text.size(), stream);
    if (!endsLine) std::fputc('\n', stream);
}

void tracef(const char* name, const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    va_list again;
    // vsnprintf consumes the argument list, so a copy is kept for the second, larger pass.
    va_copy(again, args);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n excludes the terminator, so up to 2047 characters fit; longer output is formatted again
    // into a string of n+1 bytes and cut back to m.
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        va_end(again);
        trace(name, std::string_view(buffer, static_cast<std::size_t>(n)), stdout);
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    int m = std::vsnprintf(big.data(), big.size(), format, again);
    va_end(again);
    if (m < 0) return;
    big.resize(static_cast<std::size_t>(m));
    trace(name, big, stdout);
}

// Records at the end of the full expression that created the Trace, on the stream given at
// construction.
Trace::~Trace() { trace(category_, text_.str(), stream_); }

std::string ringContents() {
    TraceRing& r = ring();
    std::lock_guard<std::mutex> guard(r.lock);
    return contentsLocked(r);
}

bool traceRingUsed() {
    TraceRing* r = gRing.load();
    // Reads gRing rather than calling ring(), so asking never creates the ring.
    return r != nullptr && r->written.load() > 0;
}

TraceRing* traceRingIfCreated() { return gRing.load(); }

bool tracesSwitchedOn() { return gTracesOn.load(); }

// The ring lock and the dump lock are taken one after the other, never nested, so the
// dump-before-ring order is kept.
void resetRingForTest(std::size_t size) {
    TraceRing& r = ring();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        delete[] r.buffer;
        r.buffer = new (std::nothrow) char[size];
        r.capacity = r.buffer != nullptr ? size : 0;
        r.written.store(0);
    }
    DumpThrottle& t = dumpThrottle();
    std::lock_guard<std::mutex> guard(t.lock);
    t.lastDumpMs = -1000000;
    t.dumpCount = 0;
}

std::string dumpTrace(std::string_view reason) {
    bool command = reason == "command";
    // Only "command" dumps without an active capture; it also skips the gap and count checks below
    // but still updates them.
    if (!command && !captureActive()) return {};
    std::int64_t now = monoMs();
    DumpThrottle& t = dumpThrottle();
    std::lock_guard<std::mutex> dumpGuard(t.lock);
    // The dump lock is held to the end, so concurrent dumps run one at a time and each sees the
    // previous dump's throttle update.
    if (!command && (now - t.lastDumpMs < kDumpIntervalMs || t.dumpCount >= kMaxDumps)) return {};

    std::string copy;
    {
        TraceRing& r = ring();
        std::lock_guard<std::mutex> guard(r.lock);
        if (r.buffer == nullptr || r.written.load() == 0) return {};
        copy = contentsLocked(r);
        // Once the ring has wrapped, its oldest bytes may start mid-line, so everything up to the
        // first newline is dropped.
        if (r.written.load() > r.capacity) {
            std::size_t nl = copy.find('\n');
            copy.erase(0, nl == std::string::npos ? copy.size() : nl + 1);
        }
    }
    // Cut-off in the same milliseconds as the line prefixes: with the base 90 s ago it is 30000,
    // keeping lines stamped 0:30.000 or later.
    std::vector<std::string_view> lines = recentLines(copy, (now - traceBase()) - kDumpSpanMs);
    if (lines.empty()) return {};

    fs::path dir;
    std::string stem;
    Capture* c = runningCapture();
    // The capture's folder and stem are copied under its lock; without a running capture the
    // default log folder and a stem from the program name are used.
    if (c != nullptr && !captureStopping()) {
        std::lock_guard<std::mutex> guard(c->lock);
        dir = c->dir;
        stem = c->stem;
    } else {
        dir = defaultLogDir();
        stem = fallbackStem();
    }
    if (dir.empty()) return {};
    std::error_code ec;
    // A failure here is not checked; createDumpFile then fails and the dump returns an empty path.
    fs::create_directories(dir, ec);

    std::string path;
    int fd = createDumpFile(dir, stem, path);
    if (fd < 0) return {};
    Redactor redactor = Redactor::fromEnvironment();
    std::string out = "trace dump (" + std::string(reason) + ") of " + stem + ", the last 60 s of the trace recorder\n";
    for (std::string_view line : lines) {
        out += redactor.apply(line);
        out += '\n';
    }
    writeAll(fd, out.data(), out.size());
    close(fd);

    // The throttle changes only after a file was written, so failed attempts do not use up the 20
    // dumps.
    t.lastDumpMs = now;
    ++t.dumpCount;
    std::printf("trace dump (%.*s): %s\n", static_cast<int>(reason.size()), reason.data(), path.c_str());
    std::fflush(stdout);
    return path;
}

std::string traceLineOf(const fs::path& settingsFile) {
    std::ifstream in(settingsFile);
    std::string line;
    while (std::getline(in, line)) {
        // Strips a carriage return so CRLF files work; only a line starting exactly with "trace="
        // counts, with no leading spaces.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("trace=", 0) == 0) return line.substr(6);
    }
    return {};
}

std::vector<std::string> applyTraceSwitches(std::string_view text, int* countOut) {
    std::vector<std::string> messages;
    int applied = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (isSeparator(text[i])) {
            ++i;
            continue;
        }
        // A '#' at the start of a word comments out the rest of the line; inside a word it is part
        // of the word.
        if (text[i] == '#') {
            std::size_t nl = text.find('\n', i);
            i = nl == std::string_view::npos ? text.size() : nl + 1;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !isSeparator(text[end])) ++end;
        std::string word(text.substr(i, end - i));
        i = end;
        std::size_t eq = word.find('=');
        std::string name = word.substr(0, eq);
        // A bare name means value "1", and "NAME=" with nothing after is ignored like an unknown
        // name. Example: "TLM_NET_TRACE, TLM_HINT_LOG=2" sets the two variables to 1 and 2.
        std::string value = eq == std::string::npos ? "1" : word.substr(eq + 1);
        if (!knownSwitch(name) || value.empty()) {
            messages.push_back("ignored " + word + " (not a trace switch)");
            continue;
        }
        // A variable already in the environment wins and is reported, yet still counts as applied.
        if (const char* existing = std::getenv(name.c_str())) {
            messages.push_back(name + "=" + existing + " (from the environment)");
        } else {
            setenv(name.c_str(), value.c_str(), 1);
            messages.push_back(name + "=" + value);
        }
        ++applied;
    }
    // gTracesOn is only ever set here, never cleared.
    if (applied > 0) gTracesOn.store(true);
    if (countOut != nullptr) *countOut = applied;
    return messages;
}

}  // namespace tlm::log
