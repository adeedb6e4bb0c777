#pragma once

// Menu files as the game's are written: a shared file of definitions and menus that use
// them, and definitions that expand into themselves without end.

#include <string>

namespace tlm::test {

// The shared definitions, with an include guard; their file is kMenuDefinitionsName.
extern const char* const kMenuDefinitions;
extern const char* const kMenuDefinitionsName;

// A full-screen menu "menu_<file>" of `items` buttons that includes the shared definitions.
std::string generatedMenu(int file, int items);

// A small menu whose one definition names itself twice, used once.
std::string selfDoublingMenu();

// About `bytes` of definitions naming each other, and a use of the first.
std::string recursiveDefinitions(size_t bytes);

}  // namespace tlm::test
