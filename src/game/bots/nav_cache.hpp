#pragma once

// The navigation graph's cache file: "TLMNAV", version 4, the caller's key, the grid, the
// nodes and their link lists, little-endian. Failures are results, never exceptions.

#include "game/bots/nav_graph.hpp"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace tlm::game {

// TLM_NAV_CACHE when set and not empty, else $XDG_CACHE_HOME/talmora/nav (an absolute
// XDG_CACHE_HOME only), else $HOME/.cache/talmora/nav; empty when none is set, which
// switches caching off.
std::string navCacheDir();

// Writes the graph to a new temporary file beside `path` and renames it onto `path`. The
// temporary file is never an existing file or link, and is removed on every failure.
bool saveNavGraph(const std::string& path, const NavGraph& graph, uint64_t key);

// The graph of a cache file with this key, index built; nothing for a missing, short or
// malformed file or another key.
std::optional<NavGraph> loadNavGraph(const std::string& path, uint64_t key);
// The same from a stream positioned at the file's start.
std::optional<NavGraph> readNavGraph(std::istream& in, uint64_t key);

}  // namespace tlm::game
