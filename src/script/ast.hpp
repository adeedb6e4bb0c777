/*
 * Holds the tree one parse of a script file yields. Each Node has a kind, its source text and
 * line, three flags, and owns its children through unique_ptr, so the File node at the root owns
 * the whole tree.
 */
#pragma once

// The syntax tree of one script file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tlm::script {

enum class NodeKind : int32_t {
    File,
    Include,
    UsingAnimtree,
    Function,
    Block,
    Expr,
    If,
    While,
    For,
    Switch,
    Case,
    Default,
    Break,
    Continue,
    Return,
    Wait,
    WaitTillFrameEnd,
    Breakpoint,
    Dev,
    Empty,
    Assign,
    Pre,
    Post,
    Bin,
    Un,
    Call,
    FuncRef,
    Member,
    Index,
    Id,
    Int,
    Float,
    Str,
    IStr,
    Vec,
    Array,
    Undefined,
    True,
    False,
    Self,
    Level,
    Game,
    Anim,
    AnimRef,
    AnimTree,
    Size,
};

// Equals the number of NodeKind enumerators: Size is the last, at 45, so it must grow with every
// kind added.
constexpr int kNodeKindCount = 46;

struct Node {
    NodeKind kind = NodeKind::Empty;
    std::string text;
    int32_t line = 0;
    bool thread = false;
    bool pointer = false;
    bool developer = false;
    std::vector<std::unique_ptr<Node>> children;

    // The returned pointer stays valid after later adds, because the vector moves only the owning
    // pointers and never the child itself.
    Node* add(std::unique_ptr<Node> child) {
        children.push_back(std::move(child));
        return children.back().get();
    }
    // Unchecked: i must be below children.size().
    const Node& child(size_t i) const { return *children[i]; }
};

// The printed name of a kind; "?" outside the known range.
const char* nodeKindName(NodeKind kind);

// Printed form: "(kind[:thread][:ptr] text child...)".
std::string dumpTree(const Node& node);

}  // namespace tlm::script
