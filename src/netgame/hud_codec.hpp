#pragma once

// HUD elements on the wire: a script element packed into a fixed 128-byte record of the
// player state, and unpacked into a fresh element on the client. Texts and materials
// travel as numbers of configstring ranges.

#include "netgame/configstrings.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tlm::script {
class Value;
struct Object;
}  // namespace tlm::script

namespace tlm::netgame {

// Names of the enumerated fields, by their number in the record.
extern const std::array<std::string_view, 8> kFonts;
extern const std::array<std::string_view, 3> kAlignX;
extern const std::array<std::string_view, 3> kAlignY;
extern const std::array<std::string_view, 8> kHorz;
extern const std::array<std::string_view, 8> kVert;

// The ranges that HUD texts go into; either may be null.
struct HudStrings {
    ConfigstringRange* materials = nullptr;  // configstrings 1567 on, lower-cased
    ConfigstringRange* strings = nullptr;  // localized strings, configstrings 1311 on
};

// A localized key as it is; other texts behind a double quote; undefined and empty give "".
std::string hudStringToConfig(const script::Value& v);
// Text behind a double quote as a plain string, anything else as a localized key.
script::Value hudStringFromConfig(const std::string& s);

// Fills the 128 bytes at `record` from the element; may add texts to the ranges.
void encodeHudElem(uint8_t* record, const script::Object& elem, HudStrings& strings);
// A new element from the factory with the record's fields, or null for an empty record.
// `timeOffset` turns the record's server times into the client's level time.
std::shared_ptr<script::Object> decodeHudElem(const uint8_t* record,
                                              const std::function<std::shared_ptr<script::Object>()>& make,
                                              const Configstrings& configstrings, long long timeOffset);

}  // namespace tlm::netgame
