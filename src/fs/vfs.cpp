#include "fs/vfs.hpp"

#include "util/ascii.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ctime>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tlm::fs {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kLocalizedPrefix = "localized_";
// Coarsest modification-time step of the file systems a game folder may lie on (FAT
// keeps even seconds).
constexpr int64_t kTrustedAgeSeconds = 2;

// Calls `visit` with each '/'-separated component of a name, including empty ones, and
// stops early when it returns false. A trailing '/' yields a final empty component.
template <typename Visit>
bool forEachComponent(std::string_view name, Visit visit) {
    size_t start = 0;
    while (true) {
        size_t slash = name.find('/', start);
        std::string_view part = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (!visit(part)) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

timespec modificationTime(const struct stat& info) {
#if defined(__APPLE__)
    return info.st_mtimespec;
#else
    return info.st_mtim;
#endif
}

// Names from scripts, maps, saves and the network end up here: a NUL byte or a "." or
// ".." component is never a game file.
bool isSafeName(std::string_view key) {
    if (key.find('\0') != std::string_view::npos) return false;
    return forEachComponent(key, [](std::string_view part) { return part != "." && part != ".."; });
}

std::vector<uint8_t> readLooseFile(const stdfs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(path.native() + ": cannot open");
    std::vector<uint8_t> bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
    uint8_t chunk[65536];
    while (true) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            throw std::runtime_error(path.native() + ": read failed");
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);
    return bytes;
}

Vfs::Source openPack(const stdfs::path& path, std::optional<std::string> language) {
    Vfs::Source source;
    source.zip = std::make_unique<ZipArchive>(path);
    const std::vector<ZipEntry>& entries = source.zip->entries();
    source.index.max_load_factor(1.0f);
    source.index.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) source.index.insert_or_assign(Vfs::normalize(entries[i].name), i);
    source.info.path = path;
    source.info.localized = language.has_value();
    source.info.language = language.value_or("");
    source.info.files = source.index.size();
    return source;
}

}  // namespace

std::string Vfs::normalize(std::string_view name) {
    size_t start = name.find_first_not_of("/\\");
    if (start == std::string_view::npos) return {};
    std::string key(name.substr(start));
    for (char& c : key) c = c == '\\' ? '/' : util::asciiLower(c);
    return key;
}

std::optional<std::string> Vfs::localizedLanguage(std::string_view fileName) {
    std::string name = util::asciiLower(fileName);
    if (!name.starts_with(kLocalizedPrefix)) return std::nullopt;
    size_t underscore = name.find('_', kLocalizedPrefix.size());
    if (underscore == std::string::npos) return std::string();
    return name.substr(kLocalizedPrefix.size(), underscore - kLocalizedPrefix.size());
}

void Vfs::mountDirectory(const stdfs::path& folder, std::string_view language) {
    std::string wanted = util::asciiLower(language);

    // Sort key: the lower-cased name with "localized_" blanked out, so base packs come
    // after (and so in front of) the localized ones.
    std::vector<std::pair<std::string, stdfs::path>> found;
    std::error_code ec;
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc)) continue;
        if (util::asciiLower(it->path().extension().native()) != ".zkd") continue;
        std::string key = util::asciiLower(it->path().filename().native());
        if (key.starts_with(kLocalizedPrefix)) key.replace(0, kLocalizedPrefix.size(), kLocalizedPrefix.size(), ' ');
        found.emplace_back(std::move(key), it->path());
    }
    std::sort(found.begin(), found.end());

    std::vector<Source> mounted;
    for (const auto& [key, path] : found) {
        std::optional<std::string> packLanguage = localizedLanguage(path.filename().native());
        if (packLanguage && !wanted.empty() && *packLanguage != wanted) continue;
        mounted.push_back(openPack(path, packLanguage));
    }
    std::reverse(mounted.begin(), mounted.end());

    Source folderSource;
    folderSource.dir = folder;
    folderSource.info.path = folder;
    mounted.insert(mounted.begin(), std::move(folderSource));
    const size_t added = mounted.size();
    for (Source& old : sources_) mounted.push_back(std::move(old));
    sources_ = std::move(mounted);

    // The new packs come before every older one: lowest precedence first, so that the
    // first pack to have a name is the one left in the table. Names point into the
    // packs' own indexes, whose nodes stay put when the sources move.
    size_t names = packNames_.size();
    for (size_t i = 0; i < added; ++i) names += sources_[i].index.size();
    packNames_.reserve(names);
    for (size_t i = added; i-- > 0;) {
        if (!sources_[i].zip) continue;
        const size_t fromEnd = sources_.size() - 1 - i;
        for (const auto& [key, position] : sources_[i].index)
            packNames_.insert_or_assign(std::string_view(key), PackPlace{fromEnd, position});
    }
}

const Vfs::FolderListing* Vfs::listFolder(const std::string& folder) const {
    // The clock is read before the folder: a change after this moment gets a later time.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        folders_.erase(folder);
        return nullptr;
    }
    const timespec modified = modificationTime(info);
    auto cached = folders_.find(folder);
    if (cached != folders_.end()) {
        const FolderListing& listing = cached->second;
        if (listing.trusted && listing.mtimeSeconds == modified.tv_sec &&
            listing.mtimeNanoseconds == modified.tv_nsec && listing.device == info.st_dev &&
            listing.inode == info.st_ino)
            return &listing;
    }

    FolderListing listing;
    listing.mtimeSeconds = modified.tv_sec;
    listing.mtimeNanoseconds = modified.tv_nsec;
    listing.device = info.st_dev;
    listing.inode = info.st_ino;
    // File systems stamp changes with a coarse clock (a kernel tick, or whole seconds on
    // some), so a change made in the same tick as the one before keeps the modification
    // time. A listing is trusted only when the folder's last change lies more than the
    // coarsest such step before the listing began.
    listing.trusted = modified.tv_sec < now.tv_sec - kTrustedAgeSeconds;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        folders_.erase(folder);
        return nullptr;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        listing.names.emplace(util::asciiLower(std::string_view(entry->d_name)), entry->d_name);
    }
    ::closedir(dir);
    return &folders_.insert_or_assign(folder, std::move(listing)).first->second;
}

// Resolves a normalized name inside a folder, one case-insensitive component at a time.
// Only entries listed in the folder can match, so the walk never leaves it.
std::optional<stdfs::path> Vfs::resolveInFolder(const stdfs::path& dir, std::string_view key) const {
    std::string current = dir.native();
    std::string component;
    bool matched = forEachComponent(key, [&](std::string_view part) {
        if (part.empty()) return false;
        const FolderListing* listing = listFolder(current);
        if (!listing) return false;
        component.assign(part);
        auto found = listing->names.find(component);
        if (found == listing->names.end()) return false;
        if (!current.empty() && current.back() != '/') current += '/';
        current += found->second;
        return true;
    });
    struct stat info {};
    if (!matched || ::stat(current.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return stdfs::path(std::move(current));
}

Vfs::Hit Vfs::locate(std::string_view name) const {
    std::string key = normalize(name);
    if (!isSafeName(key)) return {};
    // One hash lookup finds the first pack that has the name; only the folders in front of
    // it remain to be asked.
    size_t firstPack = sources_.size();
    size_t entry = 0;
    if (auto it = packNames_.find(key); it != packNames_.end()) {
        firstPack = sources_.size() - 1 - it->second.fromEnd;
        entry = it->second.entry;
    }
    for (size_t i = 0; i < firstPack; ++i) {
        const Source& source = sources_[i];
        if (source.zip) continue;
        if (std::optional<stdfs::path> file = resolveInFolder(source.dir, key)) return {&source, 0, std::move(*file)};
    }
    if (firstPack < sources_.size()) return {&sources_[firstPack], entry, {}};
    return {};
}

const Vfs::Source* Vfs::find(std::string_view name, size_t* entry) const {
    Hit hit = locate(name);
    if (hit.source && entry) *entry = hit.entry;
    return hit.source;
}

bool Vfs::exists(std::string_view name) const { return find(name) != nullptr; }

std::optional<std::vector<uint8_t>> Vfs::read(std::string_view name) const {
    Hit hit = locate(name);
    if (!hit.source) return std::nullopt;
    if (hit.source->zip) return hit.source->zip->read(hit.source->zip->entries()[hit.entry]);
    return readLooseFile(hit.file);
}

std::string Vfs::sourceOf(std::string_view name) const {
    const Source* source = find(name);
    if (!source) return {};
    stdfs::path path = source->info.path;
    if (!path.has_filename()) path = path.parent_path();
    return path.filename().string();
}

std::vector<std::string> Vfs::list(std::string_view prefix) const {
    std::string start = normalize(prefix);
    std::set<std::string> names;
    auto add = [&](std::string name) {
        if (!name.empty() && name.starts_with(start) && isSafeName(name)) names.insert(std::move(name));
    };
    for (const Source& source : sources_) {
        if (source.zip) {
            for (const auto& [key, position] : source.index) add(key);
            continue;
        }
        std::error_code ec;
        for (stdfs::recursive_directory_iterator it(source.dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fileEc;
            if (!it->is_regular_file(fileEc)) continue;
            if (util::asciiLower(it->path().extension().native()) == ".zkd") continue;
            std::error_code relEc;
            stdfs::path relative = stdfs::relative(it->path(), source.dir, relEc);
            if (!relEc) add(normalize(relative.generic_string()));
        }
    }
    return {names.begin(), names.end()};
}

std::vector<PackInfo> Vfs::packs() const {
    std::vector<PackInfo> result;
    for (const Source& source : sources_)
        if (source.zip) result.push_back(source.info);
    return result;
}

}  // namespace tlm::fs
