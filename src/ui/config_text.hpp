#pragma once

// The text of a profile's config.cfg.

#include <map>
#include <string>
#include <string_view>

namespace tlm::ui {

// The "set" and "seta" lines of a config text: name as written to value, quotes stripped,
// later lines replacing earlier ones. Other lines are ignored.
std::map<std::string, std::string> parseConfig(std::string_view text);

}  // namespace tlm::ui
