#pragma once

// Player profiles: the folders under the players folder, the active profile's player name
// and the sorted list that the profile menus show.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ui/config_text.hpp"

namespace tlm::ui {

// The player name: a non-empty `override`, else the "name" setting of the profile that
// active.txt names, else that profile's name ("player" for "default", for an unreadable
// active.txt and for a name that is not a plain folder name).
std::string profilePlayerName(const std::filesystem::path& playersFolder, const std::string& override);

// Whether the path lies inside an application bundle.
bool runsInAppBundle(std::string_view path);

// A name a profile folder may have: not empty, ".", or "..", with no "/", "\" or control byte.
bool plainProfileName(std::string_view name);

// The profile folders of the players folder. Folder errors never throw: an unreadable
// folder lists nothing.
struct ProfileList {
    static constexpr size_t kMaxProfiles = 64;
    static constexpr size_t kMaxNameBytes = 31;

    // Results of `create`.
    enum CreateResult : int32_t { Created = 0, EmptyName = 1, Full = 2, Listed = 3, NotCreated = 4 };

    std::filesystem::path folder;
    std::vector<std::string> names;  // in the order found
    std::vector<int32_t> order;      // row to index in `names`
    bool ascending = true;

    // Lists the first 64 folders of `folder`, ascending.
    void refresh();
    // Sorts the rows by name, ignoring case, a prefix first.
    void sortIndex();
    void toggleSort();
    // Empty for a row out of range.
    std::string name(int32_t row) const;
    // The first row of the name ignoring case, or -1.
    int32_t rowOf(std::string_view name) const;
    // Whether `folder` holds a folder of the name ignoring case.
    bool exists(std::string_view name) const;
    // Creates the folder of the name cut to 31 bytes; `outRow` is its row, or -1.
    int32_t create(std::string name, int32_t& outRow);
    // Deletes a listed profile's folder (a link as a link); `outRow` is the row to select,
    // or -1. True for an empty list.
    bool remove(std::string_view name, int32_t& outRow);
};

}  // namespace tlm::ui
