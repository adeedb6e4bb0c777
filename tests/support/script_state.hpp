#pragma once

// Saves and restores a whole script machine the way a save game does, and renders a
// machine's threads as text so that two machines can be compared.

#include "script/vm.hpp"

#include <cstdint>
#include <string>

namespace tlm::test {

// Compile modes, object table and machine section, as one body.
std::string saveMachine(const script::VM& vm);

// Reads a body written by saveMachine (or built by hand) into vm; the three global objects
// of vm are reused when the body names them. Every byte must be consumed.
void loadMachine(script::VM& vm, const std::string& body, uint32_t version = 17);

// Every unfinished thread in order with its frames, stacks, waits and endons, then the ready
// queue (finished threads are left out, as a save leaves them out). Objects show as
// class#id with their fields the first time they appear.
std::string dumpMachine(const script::VM& vm);

}  // namespace tlm::test
