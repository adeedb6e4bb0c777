/*
 * Merges the program's texts into the string table in three passes. The order matters: add keeps a
 * key the game already defines, while set replaces it, so the corrections come last.
 */
#include "client/start/program_strings.hpp"

#include "ui/mp_ext.hpp"
#include "ui/talmora_options.hpp"

namespace tlm::client {

void addProgramStrings(assets::Localization& strings, std::string_view language) {
    for (auto& [key, text] : ui::mpext::localizedStrings(language)) strings.add(key, std::move(text));
    for (auto& [key, text] : ui::talmoraStrings(language)) strings.add(key, std::move(text));
    for (auto& [key, text] : ui::talmoraStringOverrides(language)) strings.set(key, std::move(text));
}

}  // namespace tlm::client
