/*
 * Holds the naming rules and housekeeping of session logs. It decides from TLM_ variables, then
 * "--cvar" arguments, then the build version or install layout whether logging and event lines are
 * on. It finds the executable and log folder, and builds and parses names of the form
 * program-date-time[-digits[-digits]][-trace-tail].log. parseLogName is the single parser used
 * both here and by the crash report scan in the header code. pruneLogs groups files by the session
 * stem parsed from their names, so a main log and its trace dumps are always deleted together;
 * flock state tells which sessions another process still runs.
 */
#include "log/logfiles.hpp"

#include "util/ascii.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <unistd.h>

namespace tlm::log {
namespace {

namespace fs = std::filesystem;

// A switch value counts when present and not empty; it is on unless exactly "0".
bool counts(const char* value) { return value != nullptr && value[0] != '\0'; }
// Called only after counts has passed, so the value is never null; any text but "0", such as "no"
// or "false", means on.
bool isOn(const char* value) { return std::string_view(value) != "0"; }

// Consumes n digits (n > 0) or, with n == 0, one or more digits.
bool takeDigits(std::string_view& text, std::size_t n) {
    // With n > 0, extra digits stay unconsumed: for n = 8, twelve digits leave four, which lets
    // the caller reject them.
    std::size_t count = 0;
    while (count < text.size() && util::isAsciiDigit(text[count])) ++count;
    if (n == 0 ? count == 0 : count < n) return false;
    text.remove_prefix(n == 0 ? count : n);
    return true;
}

bool allDigits(std::string_view text, std::size_t n) {
    return text.size() == n && std::all_of(text.begin(), text.end(), util::isAsciiDigit);
}

// "%Y%m%d-%H%M%S", then at most two "-digits" suffixes, and nothing else.
bool validStamp(std::string_view stamp) {
    // The stamp must be eight digits then a dash then six digits, as written by sessionStem.
    if (!takeDigits(stamp, 8) || stamp.empty() || stamp[0] != '-') return false;
    stamp.remove_prefix(1);
    if (!takeDigits(stamp, 6)) return false;
    // A seventh time digit is rejected here, because takeDigits(6) leaves it in place.
    if (!stamp.empty() && util::isAsciiDigit(stamp[0])) return false;
    // Each suffix is a dash and one or more digits, so "DDDDDDDD-DDDDDD-27015" passes while a
    // third suffix or letters fail.
    for (int suffix = 0; suffix < 2 && !stamp.empty(); ++suffix) {
        if (stamp[0] != '-') return false;
        stamp.remove_prefix(1);
        if (!takeDigits(stamp, 0)) return false;
    }
    return stamp.empty();
}

// What follows "-trace-": "crash", six digits, or six digits and a clash number "-2" to "-9".
bool validTraceTail(std::string_view tail) {
    // Accepts "crash", "123456" and "123456-2" up to "123456-9"; "123456-10" fails the length
    // check.
    if (tail == "crash" || allDigits(tail, 6)) return true;
    return tail.size() == 8 && allDigits(tail.substr(0, 6), 6) && tail[6] == '-' && tail[7] >= '2' &&
           tail[7] <= '9';
}

// All files sharing one stem. The stamp is the stem less "program-"; its fixed-width digits make
// string order follow time order, and suffixes only order sessions from the same second.
struct Session {
    std::string program;
    std::string stamp;
    std::vector<fs::path> files;
    std::uint64_t bytes = 0;
};

using SessionMap = std::map<std::string, Session>;

// Removal errors are ignored, and the map entry is erased in any case, so the iterator is invalid
// afterwards and the session's bytes stop counting.
void deleteSession(SessionMap& sessions, SessionMap::iterator it) {
    std::error_code ec;
    for (const auto& file : it->second.files) fs::remove(file, ec);
    sessions.erase(it);
}

// One locked file is enough to treat the whole session as running.
bool sessionLive(const Session& session) {
    return std::any_of(session.files.begin(), session.files.end(), fileLocked);
}

}  // namespace

std::string buildVersion() { return "v0.3.0"; }

std::string buildType() { return "Release"; }

// A match needs argv[0], "--cvar" and its value, hence argc < 3 gives none. The name is compared
// without regard to letter case against the text before '='; the loop doesn't stop, so "--cvar
// tlm_log=0 --cvar TLM_LOG" yields "1".
std::optional<std::string> cvarArgument(int argc, const char* const* argv, std::string_view name) {
    std::optional<std::string> value;
    if (argc < 3 || argv == nullptr) return value;
    for (int i = 0; i + 1 < argc; ++i) {
        if (argv[i] == nullptr || std::string_view(argv[i]) != "--cvar" || argv[i + 1] == nullptr) continue;
        std::string_view arg = argv[i + 1];
        std::size_t eq = arg.find('=');
        if (!util::equalsIgnoreAsciiCase(arg.substr(0, eq), name)) continue;
        value = eq == std::string_view::npos ? std::string("1") : std::string(arg.substr(eq + 1));
    }
    return value;
}

// "v0.3.0" and "0.9" count as pre-release; "10.1" does not, since only the first two characters
// are compared.
bool preRelease(std::string_view version) {
    if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.remove_prefix(1);
    return version.substr(0, 2) == "0.";
}

// The environment beats the argument, which beats the default; an empty value is treated as absent
// and falls through.
bool loggingWanted(std::string_view version, bool preReleaseDefault, const char* envValue,
                   const char* cvarValue) {
    if (counts(envValue)) return isOn(envValue);
    if (counts(cvarValue)) return isOn(cvarValue);
    return preReleaseDefault && preRelease(version);
}

bool eventsWanted(bool loggingOn, const char* envValue, const char* cvarValue) {
    if (counts(envValue)) return isOn(envValue);
    if (counts(cvarValue)) return isOn(cvarValue);
    return loggingOn;
}

// The same order as loggingWanted, but the default is whether the executable is an installed copy.
bool programLogWanted(int argc, const char* const* argv) {
    const char* env = std::getenv("TLM_LOG");
    if (counts(env)) return isOn(env);
    std::optional<std::string> cvar = cvarArgument(argc, argv, "tlm_log");
    if (cvar && counts(cvar->c_str())) return isOn(cvar->c_str());
    return inAppBundle(executablePath());
}

// readlink doesn't add a terminator, and a result that fills the buffer may be cut off, so it is
// refused as unknown.
std::string executablePath() {
    std::string buffer(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    buffer.resize(static_cast<std::size_t>(n));
    // Cuts at an embedded NUL if there is one; find's npos leaves the size as is.
    buffer.resize(std::min(buffer.size(), buffer.find('\0')));
    // realpath with a null buffer allocates the result, which is why it is freed below; if
    // resolving fails, the unresolved link text is returned.
    char* resolved = realpath(buffer.c_str(), nullptr);
    if (resolved == nullptr) return buffer;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

// For ".../bin/talmora" this checks ".../share/talmora"; a filesystem error counts as not
// installed.
bool inAppBundle(std::string_view path) {
    if (path.empty()) return false;
    fs::path folder = fs::path(path).parent_path();
    if (folder.filename() != "bin") return false;
    std::error_code ec;
    return fs::is_directory(folder.parent_path() / "share" / "talmora", ec);
}

// TLM_LOG_DIR is taken as given, even relative, while XDG_STATE_HOME is used only when absolute;
// with HOME unset too the path is empty.
fs::path defaultLogDir() {
    const char* dir = std::getenv("TLM_LOG_DIR");
    if (dir != nullptr && dir[0] != '\0') return fs::path(dir);
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return fs::path(state) / "talmora";
    const char* home = std::getenv("HOME");
    if (home != nullptr) return fs::path(home) / ".local" / "state" / "talmora";
    return {};
}

// "tlmserver", suffix "27015" gives "tlmserver-DDDDDDDD-DDDDDD-27015", which parseLogName accepts.
std::string sessionStem(std::string_view program, std::int64_t time, std::string_view suffix) {
    std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[64];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
    std::string stem(program);
    stem += '-';
    stem.append(buffer, n);
    if (!suffix.empty()) {
        stem += '-';
        stem += suffix;
    }
    return stem;
}

std::optional<LogName> parseLogName(std::string_view fileName) {
    constexpr std::string_view kExt = ".log";
    if (fileName.size() < kExt.size() || fileName.substr(fileName.size() - kExt.size()) != kExt) {
        return std::nullopt;
    }
    std::string_view base = fileName.substr(0, fileName.size() - kExt.size());
    LogName name;
    // The loop doesn't stop at a match; "talmora-" and "tlmserver-" can't both be prefixes of one
    // name.
    for (const char* program : kLogPrograms) {
        std::string prefix = std::string(program) + "-";
        if (base.substr(0, prefix.size()) == prefix) name.program = program;
    }
    if (name.program.empty()) return std::nullopt;

    std::string_view stem = base;
    constexpr std::string_view kTrace = "-trace-";
    // The first "-trace-" splits the name: "talmora-DDDDDDDD-DDDDDD-trace-crash.log" gives session
    // "talmora-DDDDDDDD-DDDDDD" with trace set.
    std::size_t trace = base.find(kTrace);
    if (trace != std::string_view::npos) {
        if (!validTraceTail(base.substr(trace + kTrace.size()))) return std::nullopt;
        stem = base.substr(0, trace);
        name.trace = true;
    }
    if (!validStamp(stem.substr(name.program.size() + 1))) return std::nullopt;
    name.session = std::string(stem);
    return name;
}

// Accepts "talmora.log", "talmora.log.1" and "talmora-1.log" to "talmora-9.log"; pruneLogs deletes
// these on sight.
bool legacyLogName(std::string_view fileName) {
    if (fileName == "talmora.log" || fileName == "talmora.log.1") return true;
    return fileName.size() == 13 && fileName.substr(0, 8) == "talmora-" && fileName[8] >= '1' &&
           fileName[8] <= '9' && fileName.substr(9) == ".log";
}

bool fileLocked(const fs::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    // A shared request fails only against an exclusive lock, so only that counts as locked; a lock
    // obtained here is released by close, and a file that can't be opened counts as unlocked.
    bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

void pruneLogs(const fs::path& dir, std::string_view currentStem, std::size_t keep, std::uint64_t maxBytes) {
    SessionMap sessions;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code entryError;
        if (!it->is_regular_file(entryError)) continue;
        std::string fileName = it->path().filename().string();
        if (legacyLogName(fileName)) {
            fs::remove(it->path(), entryError);
            continue;
        }
        std::optional<LogName> name = parseLogName(fileName);
        if (!name) continue;
        // The first file of a stem creates its Session entry; later ones add to it.
        Session& session = sessions[name->session];
        session.program = name->program;
        session.stamp = name->session.substr(name->program.size() + 1);
        session.files.push_back(it->path());
        std::uintmax_t size = fs::file_size(it->path(), entryError);
        if (!entryError) session.bytes += size;  // an unreadable size adds nothing
    }

    std::string current(currentStem);
    // If currentStem doesn't parse as a session name, no slot is set aside for it below.
    std::optional<LogName> currentName = parseLogName(current + ".log");
    // A session whose files another program holds locked is running: it stays like the current one.
    std::set<std::string> live;
    for (const auto& [stem, session] : sessions) {
        if (stem != current && sessionLive(session)) live.insert(stem);
    }
    auto removable = [&](const std::string& stem) { return stem != current && live.count(stem) == 0; };

    for (const char* program : kLogPrograms) {
        std::vector<std::string> stems;
        for (const auto& [stem, session] : sessions) {
            if (session.program == program && removable(stem)) stems.push_back(stem);
        }
        // Newest first; operator[] finds each stem, since every entry in stems came from the map.
        std::stable_sort(stems.begin(), stems.end(), [&](const std::string& a, const std::string& b) {
            return sessions[a].stamp > sessions[b].stamp;
        });
        // keep counts the current session when it belongs to this program: with keep = 5, a
        // running talmora session leaves four other talmora sessions and five tlmserver ones; keep
        // = 0 deletes every removable one. Live sessions are neither counted nor deleted.
        std::size_t others = keep;
        if (keep != 0 && currentName && currentName->program == program) --others;
        for (std::size_t i = others; i < stems.size(); ++i) deleteSession(sessions, sessions.find(stems[i]));
    }

    // The total includes the current and live sessions, but only removable ones are deleted,
    // oldest stamp first: with maxBytes 100 MB and 130 MB held, deleting 20 then 15 MB stops at 95
    // MB. The loop also ends when nothing removable is left.
    for (;;) {
        std::uint64_t total = 0;
        auto oldest = sessions.end();
        for (auto s = sessions.begin(); s != sessions.end(); ++s) {
            total += s->second.bytes;
            if (removable(s->first) && (oldest == sessions.end() || s->second.stamp < oldest->second.stamp)) {
                oldest = s;
            }
        }
        if (total <= maxBytes || oldest == sessions.end()) break;
        deleteSession(sessions, oldest);
    }
}

}  // namespace tlm::log
