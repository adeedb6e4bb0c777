#pragma once

// A run's state for client tests without devices: the game folder mounted and a mixer on
// its (possibly empty) sound aliases.

#include "client/client_app.hpp"

#include <filesystem>

namespace tlm::test {

void mountClient(client::ClientApp& app, const std::filesystem::path& folder);

}  // namespace tlm::test
