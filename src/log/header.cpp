/*
 * Builds the lines that open a session log: a title with version, build type and session time, the
 * binary path with whether it is installed, a one-line system summary, the log path, the TLM_
 * environment entries, trace messages and earlier crash reports. crashReportsSince uses
 * parseLogName to find the program's newest main log and lists core dumps written after it;
 * headerBlock only prints the names it is given. If the current session's main log already exists
 * in the folder, it is the newest one, so only dumps written after it would be listed.
 */
#include "log/header.hpp"

#include "util/ascii.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sys/utsname.h>
#include <unistd.h>

// The process environment walked by tlmFlags, declared here because the standard headers need not
// declare it.
extern char** environ;

namespace tlm::log {
namespace {

namespace fs = std::filesystem;

// Strips spaces, tabs, CR and LF from both ends; text that is only whitespace becomes empty.
std::string trim(std::string text) {
    std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    std::size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// The value after "key" and a separator on the first line that starts with the key.
std::string fileValue(const char* path, const std::string& key, char separator) {
    // A missing or unreadable file makes getline fail at once, so the result is empty.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        // The separator is searched only after the key, and the text between them must be blank:
        // "model name\t: X" matches key "model name", but "model names: X" does not.
        std::size_t sep = line.find(separator, key.size());
        if (sep == std::string::npos || trim(line.substr(key.size(), sep - key.size())) != "") continue;
        std::string value = trim(line.substr(sep + 1));
        // One pair of matching quotes is removed, so PRETTY_NAME="Example OS 1" gives Example OS
        // 1; a single quote character alone is kept.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

// Returns empty when the file is missing or unreadable.
std::string firstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return trim(line);
}

// Uses the error_code overload, so a vanished or unreadable file gives nullopt instead of
// throwing.
std::optional<fs::file_time_type> writeTime(const fs::path& path) {
    std::error_code ec;
    fs::file_time_type time = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return time;
}

// Trace dumps, other programs' logs and unrecognised names are skipped; nullopt when the folder
// can't be opened or holds no main log, and an iteration error keeps what was found so far.
std::optional<fs::file_time_type> newestMainLog(const fs::path& dir, const std::string& program) {
    std::optional<fs::file_time_type> newest;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return newest;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::optional<LogName> name = parseLogName(it->path().filename().string());
        if (!name || name->program != program || name->trace) continue;
        std::optional<fs::file_time_type> time = writeTime(it->path());
        if (time && (!newest || *time > *newest)) newest = time;
    }
    return newest;
}

// "core." + program name + "."; process names are lower case, so case is ignored.
bool coreOf(const std::string& fileName, const std::vector<std::string>& crashPrefixes) {
    // The prefix is copied so its trailing dash can be dropped: "tlmserver-" looks for names
    // beginning "core.tlmserver.", and a prefix of "" or "-" is skipped.
    std::string lower = util::asciiLower(fileName);
    for (std::string prefix : crashPrefixes) {
        if (!prefix.empty() && prefix.back() == '-') prefix.pop_back();
        if (prefix.empty()) continue;
        std::string wanted = "core." + util::asciiLower(prefix) + ".";
        if (lower.compare(0, wanted.size(), wanted) == 0) return true;
    }
    return false;
}

// strftime returns 0 when the result doesn't fit the 128 bytes, which gives an empty string.
std::string localTime(std::int64_t time, const char* format) {
    std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[128];
    std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

}  // namespace

// Without a main log there is no baseline time, so nothing is reported; an empty crashDir falls
// back to kCoreDumpDir.
std::vector<std::string> crashReportsSince(const fs::path& dir, const std::string& program,
                                           const std::string& crashDir,
                                           const std::vector<std::string>& crashPrefixes) {
    std::vector<std::string> names;
    std::optional<fs::file_time_type> since = newestMainLog(dir, program);
    if (!since) return names;
    fs::path folder = crashDir.empty() ? fs::path(kCoreDumpDir) : fs::path(crashDir);

    std::vector<std::pair<fs::file_time_type, std::string>> reports;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (!coreOf(name, crashPrefixes)) continue;
        std::optional<fs::file_time_type> time = writeTime(it->path());
        // Only dumps strictly newer than the baseline count, and one whose time can't be read is
        // left out.
        if (time && *time > *since) reports.emplace_back(*time, name);
    }
    // Sorted newest first; stable_sort keeps directory order among equal times before the first
    // three are taken.
    std::stable_sort(reports.begin(), reports.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < reports.size() && i < 3; ++i) names.push_back(reports[i].second);
    return names;
}

// Each piece is added only when found: the model comes from the DMI product name, else uname's
// machine, and each file read gives empty when missing.
std::string systemLine() {
    utsname uts{};
    bool haveUname = uname(&uts) == 0;
    std::string line = "Linux " + fileValue("/etc/os-release", "PRETTY_NAME", '=');
    if (haveUname && uts.release[0] != '\0') line += std::string(" (") + uts.release + ")";
    std::string model = firstLine("/sys/devices/virtual/dmi/id/product_name");
    if (model.empty() && haveUname) model = uts.machine;
    if (!model.empty()) line += ", " + model;
    std::string cpu = fileValue("/proc/cpuinfo", "model name", ':');
    if (!cpu.empty()) line += ", " + cpu;
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores > 0) line += ", " + std::to_string(cores) + " cores";
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        // Total bytes shifted right by 30 give whole GiB rounded down: 4,194,304 pages of 4096
        // bytes give "16 GB", and under 1 GiB the piece is left out.
        unsigned long long gb = (static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize)) >> 30;
        if (gb != 0) line += ", " + std::to_string(gb) + " GB";
    }
    return line;
}

// Each entry is kept whole as "NAME=value"; sorting makes the header independent of the
// environment's order.
std::vector<std::string> tlmFlags() {
    std::vector<std::string> flags;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (std::string_view(*e).substr(0, 4) == "TLM_") flags.emplace_back(*e);
    }
    std::sort(flags.begin(), flags.end());
    return flags;
}

// Flags are joined by single spaces or shown as "none"; each trace message and each crash report
// gets a line of its own, after the fixed lines.
std::vector<std::string> headerBlock(const CaptureOptions& options, std::int64_t startTime,
                                     const std::string& logPath, const std::vector<std::string>& crashReports) {
    std::vector<std::string> lines;
    lines.push_back("Talmora log, " + options.displayName + " " + buildVersion() + " (" + buildType() + ")" +
                    ", session " + localTime(startTime, "%Y-%m-%d %H:%M:%S %z"));
    std::string exe = executablePath();
    lines.push_back(std::string("binary: ") + (inAppBundle(exe) ? "installed, " : "development build, ") + exe);
    lines.push_back("system: " + systemLine());
    lines.push_back("log: " + logPath);
    std::vector<std::string> flags = tlmFlags();
    std::string flagText;
    for (const auto& flag : flags) flagText += (flagText.empty() ? "" : " ") + flag;
    lines.push_back("flags: " + (flags.empty() ? std::string("none") : flagText));
    for (const auto& message : options.traceMessages) lines.push_back("traces: " + message);
    for (const auto& report : crashReports) lines.push_back("previous session: crash report " + report);
    return lines;
}

}  // namespace tlm::log
