#pragma once

// The process's own resident pages: its mappings as /proc/self/smaps lists them, and dropping
// the pages of unchanged read-only file mappings (library code and constants) from them.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace tlm::platform {

struct Mapping {
    uintptr_t start = 0;
    uintptr_t end = 0;
    std::string perms;  // "r-xp": read, write, execute, private or shared
    std::string path;   // empty for anonymous memory
    std::size_t rssKb = 0;
    std::size_t anonymousKb = 0;  // private copies: written or relocated pages
};

// The mappings of an smaps text, in its order. Lines that fit no mapping are skipped.
std::vector<Mapping> readMappings(std::istream& smaps);

// Whether dropping a mapping's pages loses nothing: a private, unwritable mapping of a file
// with no private copies, whose pages read back from the file as they are.
bool droppable(const Mapping& mapping);

// Drops the resident pages of every droppable mapping of this process. The GL driver's start
// runs its compiler library's static constructors over much code that no frame runs again;
// the pages stay in the page cache and map back in on their next use. Returns the resident
// kilobytes dropped; 0 where /proc/self/smaps is missing.
std::size_t dropCleanFilePages();

}  // namespace tlm::platform
