#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::log {

// Options of one session log.
struct CaptureOptions {
    std::filesystem::path dir;
    std::string program;      // "talmora" or "tlmserver": file names and pruning
    std::string displayName;  // shown in the first header line
    bool events = true;
    std::uint64_t softCap = 20971520;  // 20 MiB: only important lines afterwards
    std::uint64_t hardCap = 25165824;  // 24 MiB: nothing more afterwards
    std::string crashDir;              // empty: the system's core dump folder
    std::vector<std::string> crashPrefixes;
    std::vector<std::string> traceMessages;
};

// A recognised log file name.
struct LogName {
    std::string program;
    std::string session;  // the session stem the file belongs to
    bool trace = false;   // a trace dump rather than the main log
};

// Program names whose logs share the log folder, in pruning order.
inline constexpr const char* kLogPrograms[] = {"talmora", "tlmserver"};

// Whether this run keeps a session log (TLM_LOG, then --cvar tlm_log, then installed or not).
bool programLogWanted(int argc, const char* const* argv);
// The value of "--cvar name=value" (or "1" for a bare "--cvar name"); the last match wins.
std::optional<std::string> cvarArgument(int argc, const char* const* argv, std::string_view name);
bool loggingWanted(std::string_view version, bool preReleaseDefault, const char* envValue,
                   const char* cvarValue);
bool eventsWanted(bool loggingOn, const char* envValue, const char* cvarValue);
bool preRelease(std::string_view version);

std::string buildVersion();
std::string buildType();

// Absolute, resolved path of the running executable; empty when unknown.
std::string executablePath();
// Whether the executable at this path is an installed copy: its folder is "bin"
// with "../share/talmora" beside it. Installed copies log by default.
bool inAppBundle(std::string_view path);
// TLM_LOG_DIR, else $XDG_STATE_HOME/talmora, else $HOME/.local/state/talmora; empty: no log.
std::filesystem::path defaultLogDir();

// program + "-" + local time "%Y%m%d-%H%M%S" [+ "-" + suffix]
std::string sessionStem(std::string_view program, std::int64_t time, std::string_view suffix);
std::optional<LogName> parseLogName(std::string_view fileName);
bool legacyLogName(std::string_view fileName);

// Whether another open file description holds a lock on the file (a live log).
bool fileLocked(const std::filesystem::path& path);

// Deletes old sessions: at most `keep` per program (the current one counted) and at most
// `maxBytes` in all, oldest first. Never touches the current session or a locked (live) one.
void pruneLogs(const std::filesystem::path& dir, std::string_view currentStem, std::size_t keep,
               std::uint64_t maxBytes);

}  // namespace tlm::log
