#pragma once

// The local player's key bindings and key state as the client keeps them; the world reads
// them through its clientInput pointer.

#include <string>

namespace tlm::game {

class ClientInput {
public:
    virtual ~ClientInput() = default;
    // True while the key of that name is held.
    virtual bool keyDown(const std::string& key) const = 0;
    // The command bound to the key; empty when none.
    virtual std::string commandFromKey(const std::string& key) const = 0;
};

}  // namespace tlm::game
