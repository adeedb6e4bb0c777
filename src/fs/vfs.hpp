#pragma once

// One case-insensitive name space over mounted folders and the .zkd packs lying in them.

#include "fs/zip.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tlm::fs {

// Public description of one mounted source.
struct PackInfo {
    std::filesystem::path path;  // the pack file, or the folder for a folder source
    bool localized = false;      // file name of the form "localized_<language>_..."
    std::string language;        // lower case; empty unless localized
    size_t files = 0;            // distinct normalized names in the pack; 0 for a folder
};

class Vfs {
public:
    Vfs();
    ~Vfs();
    Vfs(Vfs&&) noexcept;
    Vfs& operator=(Vfs&&) noexcept;

    struct Source {
        std::filesystem::path dir;         // the folder; empty for a pack
        std::unique_ptr<ZipArchive> zip;   // the open pack; null for a folder
        PackInfo info;
        std::unordered_map<std::string, size_t> index;  // normalized name -> entry position
    };

    // Lower-cases ASCII letters, turns '\' into '/' and drops leading '/'.
    static std::string normalize(std::string_view name);
    // The language of a "localized_<language>_..." pack name (possibly empty), or none.
    static std::optional<std::string> localizedLanguage(std::string_view fileName);

    // Puts the folder and its packs in front of everything mounted before. Only packs of
    // the language are mounted, or every localized pack when it is empty. A pack that
    // cannot be opened throws its error and leaves the mounts as they were. Loose files
    // are served from the folder as first opened (on the first lookup), as its packs are,
    // until that folder is deleted; files added to or removed from it show at once.
    void mountDirectory(const std::filesystem::path& folder, std::string_view language);

    // The first source that has the name, or null; stores the entry position (0 for a
    // folder) through `entry` when found. Names with a "." or ".." component or a NUL
    // byte are never found. The pointer is valid until the next mount.
    const Source* find(std::string_view name, size_t* entry = nullptr) const;
    bool exists(std::string_view name) const;
    // The file's bytes, or none when no source has it. A pack entry that fails to read
    // and a loose file that cannot be read throw std::runtime_error.
    std::optional<std::vector<uint8_t>> read(std::string_view name) const;
    // The last path component of the serving source's path, or empty when not found.
    std::string sourceOf(std::string_view name) const;
    // Sorted, distinct normalized names beginning with the normalized prefix.
    std::vector<std::string> list(std::string_view prefix) const;
    // The packs in precedence order.
    std::vector<PackInfo> packs() const;

    const std::vector<Source>& sources() const { return sources_; }

private:
    struct LooseFolder;
    struct Hit {
        const Source* source = nullptr;
        size_t entry = 0;
        LooseFolder* folder = nullptr;  // for a loose file: its folder source
        std::string relative;           // and the file's path below it, as listed
    };

    // Where a name lies in the first pack that has it. Sources are only ever put in front,
    // so a source's place counted from the back of the list never changes.
    struct PackPlace {
        size_t fromEnd = 0;
        size_t entry = 0;
    };

    Hit locate(std::string_view name) const;

    std::vector<Source> sources_;  // position 0 is asked first
    // By place counted from the back, as `sources_`; null for a pack. The folders' cached
    // listings change on lookups.
    std::vector<std::unique_ptr<LooseFolder>> looseFolders_;
    std::unordered_map<std::string_view, PackPlace> packNames_;  // keys of the pack indexes
};

}  // namespace tlm::fs
