#include "fs/vfs.hpp"

#include "fs/gamedir.hpp"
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

// Reads `relative` below the open folder `folder`; `path` names the file in messages.
std::vector<uint8_t> readLooseFile(int folder, const std::string& relative, const std::string& path) {
    const int fd = ::openat(folder, relative.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(path + ": cannot open");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::vector<uint8_t> bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
    uint8_t chunk[65536];
    while (true) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error(path + ": read failed");
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

std::string_view withoutLeadingSlashes(std::string_view name) {
    size_t start = name.find_first_not_of("/\\");
    return start == std::string_view::npos ? std::string_view() : name.substr(start);
}

char normalChar(char c) { return c == '\\' ? '/' : util::asciiLower(c); }

// The normalized form of a name, kept on the stack when the name is of a usual length.
class NormalKey {
public:
    explicit NormalKey(std::string_view name) {
        std::string_view trimmed = withoutLeadingSlashes(name);
        char* out = small_;
        if (trimmed.size() > sizeof small_) {
            large_.resize(trimmed.size());
            out = large_.data();
        }
        std::transform(trimmed.begin(), trimmed.end(), out, normalChar);
        view_ = std::string_view(out, trimmed.size());
    }
    NormalKey(const NormalKey&) = delete;
    NormalKey& operator=(const NormalKey&) = delete;
    std::string_view view() const { return view_; }

private:
    char small_[256];
    std::string large_;
    std::string_view view_;
};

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
    std::string key(withoutLeadingSlashes(name));
    for (char& c : key) c = normalChar(c);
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
    auto loose = std::make_unique<LooseFolder>(folder.native());
    looseFolders_.reserve(added + sources_.size());
    for (Source& old : sources_) mounted.push_back(std::move(old));
    sources_ = std::move(mounted);
    looseFolders_.resize(sources_.size());
    looseFolders_.back() = std::move(loose);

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

namespace {

struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

// One folder's entries, kept while the folder's modification time says that nothing was
// added, removed or renamed in it since.
struct FolderListing {
    struct Entry {
        std::string name;         // as listed
        unsigned char type = 0;   // DT_REG, DT_DIR, DT_LNK, ... or DT_UNKNOWN
    };
    int64_t mtimeSeconds = 0;
    int64_t mtimeNanoseconds = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    // False when the folder changed so recently that a further change might keep the same
    // modification time: such a listing is never reused.
    bool trusted = false;
    std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> entries;  // by lower-cased name

    bool describes(const struct stat& info) const {
        const timespec modified = modificationTime(info);
        return trusted && mtimeSeconds == modified.tv_sec && mtimeNanoseconds == modified.tv_nsec &&
               device == info.st_dev && inode == info.st_ino;
    }
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Lists the folder open at `fd` (which it closes), whose `stat` is `info`, into `kept`.
// False when it cannot be read. `kept` changes only once the listing is complete.
bool listFolder(int fd, const struct stat& info, FolderListing& kept) {
    // The clock is read after the folder's time and before its entries: a change the listing
    // misses comes later and so gets a later time.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (fd < 0) return false;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return false;
    }
    FolderListing listing;
    const timespec modified = modificationTime(info);
    listing.mtimeSeconds = modified.tv_sec;
    listing.mtimeNanoseconds = modified.tv_nsec;
    listing.device = info.st_dev;
    listing.inode = info.st_ino;
    // File systems stamp changes with a coarse clock (a kernel tick, or whole seconds on
    // some), so a change made in the same tick as the one before keeps the modification
    // time. A listing is trusted only when the folder's last change lies more than the
    // coarsest such step before the listing began.
    listing.trusted = modified.tv_sec < now.tv_sec - kTrustedAgeSeconds;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        listing.entries.emplace(util::asciiLower(std::string_view(entry->d_name)),
                                FolderListing::Entry{entry->d_name, entry->d_type});
    }
    kept = std::move(listing);
    return true;
}

}  // namespace

// A folder source's loose files: the folder as opened, and the cached listings of it and of
// its subfolders. Every use checks the listing against the folder's time.
struct Vfs::LooseFolder {
    explicit LooseFolder(std::string path) : path(std::move(path)) {}
    ~LooseFolder() { close(); }
    LooseFolder(const LooseFolder&) = delete;
    LooseFolder& operator=(const LooseFolder&) = delete;

    std::string path;  // as mounted
    int fd = -1;
    FolderListing root;
    std::unordered_map<std::string, FolderListing> subfolders;  // by path below the folder, as listed

    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        root = {};
        subfolders.clear();
    }

    // The folder's listing, up to date; null when the folder cannot be opened or read.
    const FolderListing* rootListing() {
        struct stat info {};
        // A folder deleted since it was opened lists as empty for good: one made in its
        // place is opened instead.
        if (fd >= 0 && (::fstat(fd, &info) != 0 || info.st_nlink == 0)) close();
        if (fd < 0) {
            fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return nullptr;
            if (::fstat(fd, &info) != 0) {
                close();
                return nullptr;
            }
        }
        if (root.describes(info) || listFolder(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), info, root))
            return &root;
        root = {};
        return nullptr;
    }

    // The up-to-date listing of a subfolder, given by its path as listed; null when it is
    // not a folder (any more) or cannot be read.
    const FolderListing* subfolderListing(const std::string& relative) {
        struct stat info {};
        auto cached = subfolders.find(relative);
        if (::fstatat(fd, relative.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode)) {
            if (cached == subfolders.end()) cached = subfolders.try_emplace(relative).first;
            FolderListing& listing = cached->second;
            if (listing.describes(info) ||
                listFolder(::openat(fd, relative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), info, listing))
                return &listing;
        }
        if (cached != subfolders.end()) subfolders.erase(cached);
        return nullptr;
    }

    // Finds a normalized, safe name one case-insensitive component at a time and stores its
    // path as listed through `relative`. Only listed entries can match, so the walk never
    // leaves the folder. Only the folders on the way are checked: when the first component
    // is not in the folder, its own time alone decides.
    bool resolve(std::string_view key, std::string& relative) {
        relative.clear();
        const FolderListing* listing = rootListing();
        unsigned char type = DT_UNKNOWN;
        bool found = forEachComponent(key, [&](std::string_view part) {
            if (!relative.empty()) listing = subfolderListing(relative);
            if (!listing || part.empty()) return false;
            auto entry = listing->entries.find(part);
            if (entry == listing->entries.end()) return false;
            if (!relative.empty()) relative += '/';
            relative += entry->second.name;
            type = entry->second.type;
            return true;
        });
        return found && isRegularFile(type, relative);
    }

    // A listed entry's type holds while its folder's listing does; only a link or an
    // unknown type needs a look at the file.
    bool isRegularFile(unsigned char type, const std::string& relative) const {
        if (type == DT_REG) return true;
        if (type != DT_LNK && type != DT_UNKNOWN) return false;
        struct stat info {};
        return ::fstatat(fd, relative.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode);
    }

    // The file's path for messages.
    std::string pathOf(const std::string& relative) const {
        std::string full = path;
        if (!full.empty() && full.back() != '/') full += '/';
        return full + relative;
    }
};

Vfs::Vfs() = default;
Vfs::~Vfs() = default;
Vfs::Vfs(Vfs&&) noexcept = default;
Vfs& Vfs::operator=(Vfs&&) noexcept = default;

Vfs::Hit Vfs::locate(std::string_view name) const {
    NormalKey normal(name);
    const std::string_view key = normal.view();
    if (!isSafeName(key)) return {};
    // One hash lookup finds the first pack that has the name; only the folders in front of
    // it remain to be asked.
    size_t firstPack = sources_.size();
    size_t entry = 0;
    if (auto it = packNames_.find(key); it != packNames_.end()) {
        firstPack = sources_.size() - 1 - it->second.fromEnd;
        entry = it->second.entry;
    }
    Hit hit;
    for (size_t i = 0; i < firstPack; ++i) {
        LooseFolder* folder = looseFolders_[sources_.size() - 1 - i].get();
        if (!folder || !folder->resolve(key, hit.relative)) continue;
        hit.source = &sources_[i];
        hit.folder = folder;
        return hit;
    }
    if (firstPack < sources_.size()) {
        hit.source = &sources_[firstPack];
        hit.entry = entry;
    }
    hit.relative.clear();
    return hit;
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
    return readLooseFile(hit.folder->fd, hit.relative, hit.folder->pathOf(hit.relative));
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
