#pragma once

// The text of a profile's config.cfg.

#include <map>
#include <string>
#include <string_view>

namespace tlm::ui {

// The "set" and "seta" lines of a config text: name as written to value, quotes stripped,
// later lines replacing earlier ones. Other lines are ignored.
std::map<std::string, std::string> parseConfig(std::string_view text);

// Whether a profile's config.cfg keeps the setting (name compared in lower case).
bool isArchivedCvar(std::string_view name);

// One "seta name "value"" line per archived setting, in map order. Line breaks inside a
// value are dropped, so that a value cannot add lines.
std::string formatConfig(const std::map<std::string, std::string>& settings);

}  // namespace tlm::ui
