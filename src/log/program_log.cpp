/*
 * Connects the switches in the log-file code to the capture: startProgramLog decides whether this
 * run logs and whether event lines are on, fills CaptureOptions, merges the given trace line with
 * traces.txt from the log folder, then starts the capture. renameSession, logPath and sessionName
 * act on the running capture while holding its lock, so path and stem are read and changed
 * together.
 */
#include "log/program_log.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>

#include "util/ascii.hpp"
#include "log/capture.hpp"
#include "log/events.hpp"
#include "log/logfiles.hpp"
#include "log/trace.hpp"

namespace tlm::log {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, which means no trace switches.
std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool startProgramLog(int argc, const char* const* argv, std::string_view program, std::string_view displayName,
                     const std::vector<std::string>& crashPrefixes, std::string_view traceLine) {
    // The events switch is decided even when logging is off, because setEventsEnabled is called in
    // both branches.
    std::optional<std::string> eventsCvar = cvarArgument(argc, argv, "tlm_logEvents");
    bool wanted = programLogWanted(argc, argv);
    bool events = eventsWanted(wanted, std::getenv("TLM_LOG_EVENTS"), eventsCvar ? eventsCvar->c_str() : nullptr);
    if (!wanted) {
        setEventsEnabled(events);
        return false;
    }

    CaptureOptions options;
    options.dir = defaultLogDir();
    options.program = program;
    options.displayName = displayName;
    options.events = events;
    options.crashPrefixes = crashPrefixes;

    // The given trace line comes first, then the file text, joined by a newline; the messages
    // applyTraceSwitches returns end up as "traces:" header lines.
    std::string fileText = options.dir.empty() ? std::string() : readWhole(options.dir / "traces.txt");
    std::string switches(traceLine);
    if (!fileText.empty()) {
        if (!switches.empty()) switches += '\n';
        switches += fileText;
    }
    if (!switches.empty()) options.traceMessages = applyTraceSwitches(switches, nullptr);

    bool started = startCapture(options);
    // A capture that fails to start also turns event lines off, whatever their switch said.
    if (!started) setEventsEnabled(false);
    return started;
}

bool renameSession(std::string_view suffix) {
    Capture* c = runningCapture();
    if (c == nullptr || suffix.empty() || !std::all_of(suffix.begin(), suffix.end(), util::isAsciiDigit)) return false;
    std::lock_guard<std::mutex> guard(c->lock);
    std::string stem = c->stem + "-" + std::string(suffix);
    std::string path = (fs::path(c->dir) / (stem + ".log")).string();
    struct stat st{};
    // Any existing entry at the target, even a dangling symlink, refuses the rename, because
    // rename would silently replace it.
    if (lstat(path.c_str(), &st) == 0) return false;
    if (std::rename(c->path.c_str(), path.c_str()) != 0) return false;
    c->path = path;
    c->stem = stem;
    // Called with c->lock still held and after path and stem are updated, so it sees the new name.
    setFatalTextsLocked(*c);
    return true;
}

// Copies the path while holding the lock, so a concurrent renameSession can't change it mid-read.
std::string logPath() {
    Capture* c = runningCapture();
    if (c == nullptr) return {};
    std::lock_guard<std::mutex> guard(c->lock);
    return c->path;
}

std::string sessionName() {
    Capture* c = runningCapture();
    if (c == nullptr) return {};
    std::lock_guard<std::mutex> guard(c->lock);
    return c->stem;
}

}  // namespace tlm::log
