/*
 * Reads this process's mappings from /proc/self/smaps and releases the resident pages of file
 * mappings that can be read back unchanged. readMappings turns each header line into a Mapping and
 * adds the Rss and Anonymous lines that follow it to the last one; droppable decides from those
 * fields; dropCleanFilePages applies madvise to each mapping that passes and sums the kilobytes.
 */
#include "platform/resident_pages.hpp"

#include <sys/mman.h>

#include <fstream>
#include <sstream>
#include <string_view>

namespace tlm::platform {

namespace {

// "7f00-7f80 r-xp 00000000 fe:00 1234   /usr/lib/libx.so" opens a mapping.
bool readHeader(const std::string& line, Mapping& mapping) {
    std::istringstream in(line);
    std::string range, offset, device, inode;
    // A header needs five fields before the path; field lines such as "Rss: 12 kB" have too few,
    // and "VmFlags: rd ex" fails because its first word has no dash.
    if (!(in >> range >> mapping.perms >> offset >> device >> inode))
        return false;
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos || mapping.perms.size() != 4)
        return false;
    // stoull throws on text that is not hex or on overflow, and `used` rejects trailing
    // characters, so "7f00x-7f80" is not a header.
    try {
        std::size_t used = 0;
        mapping.start = uintptr_t(std::stoull(range.substr(0, dash), &used, 16));
        if (used != dash)
            return false;
        mapping.end = uintptr_t(std::stoull(range.substr(dash + 1), &used, 16));
        if (used != range.size() - dash - 1)
            return false;
    } catch (const std::exception&) {
        return false;
    }
    // The rest of the line is the path, spaces and " (deleted)" included; it stays empty for
    // anonymous memory.
    std::getline(in >> std::ws, mapping.path);
    return mapping.start < mapping.end;
}

// "Rss:   1234 kB" gives 1234 for "Rss".
bool readField(const std::string& line, const char* name, std::size_t& value) {
    const std::string prefix = std::string(name) + ":";
    if (line.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::istringstream in(line.substr(prefix.size()));
    std::size_t kb = 0;
    if (in >> kb)
        value = kb;
    return true;
}

}  // namespace

std::vector<Mapping> readMappings(std::istream& smaps) {
    std::vector<Mapping> mappings;
    std::string line;
    while (std::getline(smaps, line)) {
        Mapping mapping;
        if (readHeader(line, mapping)) {
            mappings.push_back(mapping);
        } else if (!mappings.empty()) {
            // The colon in each prefix keeps "AnonHugePages:" from matching "Anonymous"; an Rss
            // line never tries the second field.
            readField(line, "Rss", mappings.back().rssKb) || readField(line, "Anonymous", mappings.back().anonymousKb);
        }
    }
    return mappings;
}

bool droppable(const Mapping& mapping) {
    const std::string_view deleted = " (deleted)";
    const std::string_view path = mapping.path;
    const bool gone = path.size() >= deleted.size() && path.substr(path.size() - deleted.size()) == deleted;
    // A leading '/' excludes "[heap]", "[stack]" and the like; pages of a deleted file could not
    // be read back.
    return path.size() > 1 && path[0] == '/' && !gone && mapping.perms[1] != 'w' && mapping.perms[3] == 'p' &&
           mapping.anonymousKb == 0 && mapping.rssKb > 0;
}

std::size_t dropCleanFilePages() {
    std::ifstream smaps("/proc/self/smaps");
    std::size_t dropped = 0;
    // A missing smaps file gives an empty stream and so 0. Only mappings whose madvise call
    // succeeds are counted.
    for (const Mapping& mapping : readMappings(smaps))
        if (droppable(mapping) &&
            madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start, MADV_DONTNEED) == 0)
            dropped += mapping.rssKb;
    return dropped;
}

}  // namespace tlm::platform
