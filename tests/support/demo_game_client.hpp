#pragma once

// What the client of the demo game reads besides the server's files: HUD and menu images,
// fonts, menus and their strings, view models, the player body, sounds, the intro video,
// effects, key bindings and the hold-breath shock. All of it goes into zk_01.zkd; the bytes
// are the same on every run.

#include "support/weapon_writer.hpp"
#include "support/zip_writer.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace tlm::test {

// The members of the client's pack, in a fixed order.
std::vector<ZipMember> demoClientPack();

// The view-model keys of a demo weapon: hands, gun, animations and effects.
WeaponKeys demoViewWeaponKeys(const std::string& weapon);

// (reference, English text) of a ".str" file.
using StringRows = std::vector<std::pair<const char*, const char*>>;

// A localized strings file of the rows; its name gives the keys their prefix.
std::string strFile(const StringRows& rows);

// The key bindings of the demo, one "bind" line each.
std::string demoKeyBinds();

// One ARGB32 level (bytes B, G, R, A) of the colour each pixel gets.
template <typename F>
std::string argbPixels(int width, int height, F color) {
    std::string out;
    out.reserve(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::array<int, 3> c = color(x, y);
            out += {char(c[2]), char(c[1]), char(c[0]), char(0xFF)};
        }
    return out;
}

}  // namespace tlm::test
