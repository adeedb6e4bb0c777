#include "game/anim/animtree.hpp"

#include "assets/xanim.hpp"
#include "fs/vfs.hpp"
#include "log/events.hpp"
#include "util/ascii.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

namespace tlm::game {

namespace {

// Deepest nesting of braces a tree may have: loading and posing walk it recursively.
constexpr size_t kMaxNesting = 1024;

bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || util::isAsciiDigit(c) || c == '_';
}

bool isNameChar(char c) { return isNameStart(c) || c == '-'; }

std::string_view bytesView(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

AnimTree::AnimTree(std::string treeName, std::string_view text) : name(std::move(treeName)) {
    nodes.push_back(AnimNode{"root", -1, {}, {}, 0, nullptr, nullptr});
    index.emplace("root", 0);
    // `open` is the stack of current parents; `last` is the newest node, which a following '{'
    // opens and a ':' flag list applies to.
    std::vector<int32_t> open{0};
    int32_t last = -1;

    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // An unclosed block comment ends the parse; nodes read so far are kept.
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t close = text.find("*/", i + 2);
            if (close == std::string_view::npos) break;
            i = close + 2;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            const size_t lineEnd = text.find('\n', i + 2);
            if (lineEnd == std::string_view::npos) break;
            i = lineEnd;
        } else if (c == ':') {
            // Flags run to the line end or the next '{'. "nonloopsync" is tested first because it
            // contains "loopsync".
            size_t end = text.find_first_of("\n{", i + 1);
            if (end == std::string_view::npos) end = text.size();
            if (last >= 0) {
                const std::string flags = util::asciiLower(text.substr(i + 1, end - i - 1));
                if (flags.find("nonloopsync") != std::string::npos) {
                    nodes[static_cast<size_t>(last)].sync = "nonloopsync";
                } else if (flags.find("loopsync") != std::string::npos) {
                    nodes[static_cast<size_t>(last)].sync = "loopsync";
                }
            }
            i = end;
        } else if (c == '{') {
            if (last < 0) throw std::runtime_error("animtree " + name + ": '{' without a node");
            // A nesting limit keeps recursive loading and posing within the stack.
            if (open.size() > kMaxNesting) throw std::runtime_error("animtree " + name + ": nested deeper than 1024");
            open.push_back(last);
            ++i;
        } else if (c == '}') {
            if (open.size() <= 1) throw std::runtime_error("animtree " + name + ": unbalanced '}'");
            open.pop_back();
            ++i;
        } else if (isNameStart(c)) {
            // A name may contain '-' after its first character.
            size_t end = i + 1;
            while (end < text.size() && isNameChar(text[end])) ++end;
            const int32_t node = static_cast<int32_t>(nodes.size());
            AnimNode added;
            added.name = util::asciiLower(text.substr(i, end - i));
            added.parent = open.back();
            index.emplace(added.name, node);  // keeps the first node of a name
            nodes.push_back(std::move(added));
            nodes[static_cast<size_t>(open.back())].children.push_back(node);
            last = node;
            i = end;
        } else {
            // Any other character, such as whitespace, is skipped.
            ++i;
        }
    }
    markSync(0, 0);
}

// Case-insensitive; returns -1 for an unknown name.
int AnimTree::find(std::string nodeName) const {
    for (char& c : nodeName) c = util::asciiLower(c);
    const auto it = index.find(nodeName);
    return it == index.end() ? -1 : it->second;
}

// A node with its own sync text becomes a group root (kind plus kSyncRoot) and passes the kind
// down. Descendants take the inherited kind, which overrides their own text. For A:loopsync{B{C
// D}}, A gets loop and root and B gets loop, while leaves C and D get nothing.
void AnimTree::markSync(int node, int inherited) {
    AnimNode& n = nodes[static_cast<size_t>(node)];
    if (n.children.empty()) return;
    uint32_t down = 0;
    if (inherited != 0) {
        n.syncFlags |= static_cast<uint32_t>(inherited);
        down = static_cast<uint32_t>(inherited);
    } else if (n.sync == "loopsync") {
        n.syncFlags |= kSyncLoop | kSyncRoot;
        down = kSyncLoop;
    } else if (!n.sync.empty()) {
        n.syncFlags |= kSyncNonLoop | kSyncRoot;
        down = kSyncNonLoop;
    }
    for (int32_t child : n.children) markSync(child, static_cast<int>(down));
}

AnimLibrary::AnimLibrary(const fs::Vfs& fileSystem) : vfs(fileSystem) {}

AnimLibrary::~AnimLibrary() = default;

// An unreadable file returns null and is not cached, so a later call reads it again. A parse error
// throws out of here.
const AnimTree* AnimLibrary::tree(std::string treeName) {
    treeName = util::asciiLower(treeName);
    if (const auto it = trees.find(treeName); it != trees.end()) return it->second.get();
    const auto bytes = vfs.read("animtrees/" + treeName + ".atr");
    if (!bytes) return nullptr;
    auto parsed = std::make_unique<AnimTree>(treeName, bytesView(*bytes));
    return trees.emplace(std::move(treeName), std::move(parsed)).first->second.get();
}

// Caches by the exact name given, misses included; animUncached lowercases, so differently cased
// names share one XAnim.
const assets::XAnim* AnimLibrary::anim(const std::string& animName) {
    if (const auto it = animCache.find(animName); it != animCache.end()) return it->second;
    const assets::XAnim* found = animUncached(animName);
    animCache.emplace(animName, found);
    return found;
}

const assets::XAnim* AnimLibrary::animUncached(std::string animName) {
    animName = util::asciiLower(animName);
    if (const auto it = anims.find(animName); it != anims.end()) return it->second.get();
    if (missingAnims.count(animName) != 0) return nullptr;
    // An absent, unreadable or malformed file counts as missing and is not asked for again.
    std::unique_ptr<assets::XAnim> parsed;
    try {
        if (const auto bytes = vfs.read("xanim/" + animName)) {
            parsed = std::make_unique<assets::XAnim>(assets::parseXAnim(bytesView(*bytes)));
        }
    } catch (const std::exception& e) {
        log::event("asset", "cannot load animation xanim/" + animName + ": " + e.what());
    }
    if (!parsed) {
        missingAnims.emplace(std::move(animName), true);
        return nullptr;
    }
    return anims.emplace(std::move(animName), std::move(parsed)).first->second.get();
}

}  // namespace tlm::game
