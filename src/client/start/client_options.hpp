#pragma once

// The command line of talmora: the mode, the options record and its parser. Parsing is pure:
// arguments in, the record or an exit code with its message out.

#include "client/state/client_options_state.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tlm::client {

enum class ClientMode {
    GameWithoutOptions,  // no argument, or a lone "-psn_..." from the system's launcher
    GameWithOptions,     // the first argument begins with "--"
    Viewer,              // main folder, map name, options
};

ClientMode chooseMode(const std::vector<std::string>& args);

// Advances `index` and returns that argument; throws "missing value for <option>" at the end.
std::string readOptionValue(const std::vector<std::string>& args, size_t& index);

// The floats of a comma-separated value; a trailing comma adds none, an empty piece or a
// piece without a number throws the conversion's error.
std::vector<float> parseFloats(const std::string& text);

// How a command line that does not start the program ends it.
struct OptionsExit {
    int code = 2;
    std::string message;  // exact text for standard error
};

// Runs the option loop over `args` into `options` (whose fields are the defaults), fills the
// derived fields and checks the positional arguments.
std::optional<OptionsExit> parseClientOptions(const std::vector<std::string>& args, ClientOptions& options);

// The usage text, line feed included.
const std::string& usageText();

}  // namespace tlm::client
