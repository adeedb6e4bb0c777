/*
 * Turns a NavGraph into one little-endian byte image and reads it back with bounds checks.
 * saveNavGraph builds the whole image in a FileWriter before handing it to util::replaceFile.
 * readNavGraph checks the magic, version and key first. It then rejects non-finite floats, counts
 * above kMaxNodes or kMaxLinks, and link targets outside the node range, and builds the lookup
 * index only after all of that passes.
 */
#include "game/bots/nav_cache.hpp"

#include "util/le.hpp"
#include "util/replace_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <string_view>

namespace tlm::game {

namespace {

// Eight bytes, the letters padded with two NULs; the explicit length keeps both NULs in the view.
constexpr std::string_view kMagic{"TLMNAV\0\0", 8};
constexpr uint32_t kVersion = 4;
// These caps reject a file that claims more nodes, or more links on one node, before anything that
// large is allocated.
constexpr uint32_t kMaxNodes = 1000000;
constexpr uint32_t kMaxLinks = 64;

// Collects little-endian fields for the file.
class FileWriter {
public:
    void u8(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
    void u32(uint32_t v) {
        // Lowest byte first: 0x01020304 is written as 04 03 02 01.
        for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
    // Stores the float's raw bit pattern as a u32, so the value reads back exactly.
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    void raw(std::string_view bytes) { bytes_.append(bytes); }

    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

void writeGraph(FileWriter& out, const NavGraph& graph, uint64_t key) {
    out.raw(kMagic);
    out.u32(kVersion);
    out.u64(key);
    out.f32(graph.step);
    out.f32(graph.originX);
    out.f32(graph.originY);
    out.u32(static_cast<uint32_t>(graph.nodes.size()));
    out.u32(static_cast<uint32_t>(graph.primaryCount));
    for (const Vec3& node : graph.nodes) {
        for (float v : node) out.f32(v);
    }
    // A node without a links entry is written with a count of 0, so the file always has one list
    // per node.
    for (size_t i = 0; i < graph.nodes.size(); ++i) {
        static const std::vector<NavLink> kNone;
        const std::vector<NavLink>& links = i < graph.links.size() ? graph.links[i] : kNone;
        out.u32(static_cast<uint32_t>(links.size()));
        // Each link takes 13 bytes: target, cost, kind, yaw, which is the order readNavGraph reads
        // them in.
        for (const NavLink& link : links) {
            out.u32(link.target);
            out.f32(link.cost);
            out.u8(link.kind);
            out.f32(link.yaw);
        }
    }
}

// Reads little-endian fields from a stream; a short read fails.
class FieldReader {
public:
    explicit FieldReader(std::istream& in) : in_(in) {}

    bool bytes(char* out, size_t size) {
        in_.read(out, static_cast<std::streamsize>(size));
        // gcount tells how many bytes arrived; fewer than asked means the input ended early.
        return static_cast<size_t>(in_.gcount()) == size;
    }
    bool u8(uint8_t& v) {
        char b;
        if (!bytes(&b, 1)) return false;
        v = static_cast<uint8_t>(b);
        return true;
    }
    bool u32(uint32_t& v) {
        char b[4];
        if (!bytes(b, 4)) return false;
        v = util::loadU32(b);
        return true;
    }
    bool u64(uint64_t& v) {
        char b[8];
        if (!bytes(b, 8)) return false;
        v = util::loadU64(b);
        return true;
    }
    // A float that must be finite.
    bool finite(float& v) {
        char b[4];
        if (!bytes(b, 4)) return false;
        v = util::loadF32(b);
        return std::isfinite(v);
    }

private:
    std::istream& in_;
};

}  // namespace

std::string navCacheDir() {
    if (const char* dir = std::getenv("TLM_NAV_CACHE"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/talmora/nav";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/talmora/nav";
    return {};
}

bool saveNavGraph(const std::string& path, const NavGraph& graph, uint64_t key) {
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // Errors from creating the directory are not reported; the result comes from replaceFile
    // alone.
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);

    FileWriter out;
    writeGraph(out, graph, key);
    return util::replaceFile(path, out.bytes());
}

std::optional<NavGraph> readNavGraph(std::istream& in, uint64_t key) {
    FieldReader r(in);
    char magic[8];
    uint32_t version = 0, count = 0, primary = 0;
    uint64_t storedKey = 0;
    NavGraph g;
    if (!r.bytes(magic, sizeof magic) || std::string_view(magic, sizeof magic) != kMagic) return std::nullopt;
    if (!r.u32(version) || version != kVersion || !r.u64(storedKey) || storedKey != key) return std::nullopt;
    // The cell key divides by the step.
    if (!r.finite(g.step) || !(g.step > 0.0f) || !r.finite(g.originX) || !r.finite(g.originY)) return std::nullopt;
    // primary may equal count, when every node is primary, but it may not exceed it.
    if (!r.u32(count) || count > kMaxNodes || !r.u32(primary) || primary > count) return std::nullopt;
    g.primaryCount = primary;

    // The reservation is capped at 65536, so a large count in a short file costs no big allocation
    // up front; later nodes grow the vector only as they are actually read.
    g.nodes.reserve(std::min<uint32_t>(count, 1 << 16));
    for (uint32_t i = 0; i < count; ++i) {
        Vec3& node = g.nodes.emplace_back();
        for (float& v : node) {
            if (!r.finite(v)) return std::nullopt;
        }
    }
    g.links.resize(count);
    for (auto& links : g.links) {
        uint32_t linkCount = 0;
        if (!r.u32(linkCount) || linkCount > kMaxLinks) return std::nullopt;
        links.resize(linkCount);
        for (NavLink& link : links) {
            // Requiring a target below count means every link names a node read above, so the
            // graph never indexes out of range.
            if (!r.u32(link.target) || link.target >= count || !r.finite(link.cost) || !r.u8(link.kind) ||
                !r.finite(link.yaw))
                return std::nullopt;
        }
    }
    g.buildIndex();
    return g;
}

std::optional<NavGraph> loadNavGraph(const std::string& path, uint64_t key) {
    // Binary mode passes the bytes through untranslated; a file that cannot be opened yields
    // nothing.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return readNavGraph(in, key);
}

}  // namespace tlm::game
