// Loading script files and resolving the names they use.

#include "script/compiler.hpp"
#include "script/parser.hpp"
#include "script/vm.hpp"

#include <stdexcept>

namespace tlm::script {

namespace {

// Functions marked developer are neither declared nor compiled in files loaded outside developer
// mode.
bool skipped(const Node& function, const VM::File& file) { return function.developer && !file.developer; }

// Restores a flag when leaving scope.
struct FlagRestore {
    bool& flag;
    bool saved;
    ~FlagRestore() { flag = saved; }
};

}  // namespace

// Builds the key of the files map: lower case, forward slashes and a .gsc suffix unless present,
// so Maps\Util and maps/util.gsc name one file.
std::string VM::normalizePath(const std::string& path) {
    std::string key = lower(path);
    for (char& c : key)
        if (c == '\\') c = '/';
    if (key.size() < 4 || key.compare(key.size() - 4, 4, ".gsc") != 0) key += ".gsc";
    return key;
}

void VM::loadFile(const std::string& path) {
    const std::string key = normalizePath(path);
    // A file loads once; its entry exists before its includes load, so an include cycle stops
    // here.
    if (files.count(key)) return;
    std::optional<std::string> text = reader ? reader(key) : std::nullopt;
    if (!text) throw std::runtime_error("script not found: " + key);
    // Parsing happens before the entry is made, so a parse error leaves no half-loaded file.
    std::unique_ptr<Node> root = parseScript(*text, key);

    File& file = files[key];
    file.path = key;
    // A per-path setting in compileModes wins over defaultCompileMode, which wins over the
    // developerScript callback.
    bool developer = developerScript ? developerScript() : false;
    if (auto mode = compileModes.find(key); mode != compileModes.end())
        developer = mode->second;
    else if (defaultCompileMode)
        developer = *defaultCompileMode;
    file.developer = developer;

    for (const auto& child : root->children) {
        const Node& n = *child;
        if (n.kind == NodeKind::Include) {
            file.includes.push_back(normalizePath(n.text));
        } else if (n.kind == NodeKind::UsingAnimtree) {
            file.animTree = n.text;
        } else if (n.kind == NodeKind::Function && !skipped(n, file)) {
            std::string name = lower(n.text);
            // A repeated name is declared only once, under its first index.
            if (file.functions.count(name)) continue;
            // Each function gets its index in functions before any body compiles, so calls to
            // later functions, or into a file caught in a cycle, can resolve.
            file.functions.emplace(name, static_cast<int32_t>(functions.size()));
            CompiledFunction declared;
            declared.name = std::move(name);
            declared.file = key;
            functions.push_back(std::move(declared));
        }
    }
    const std::vector<std::string> includes = file.includes;
    // Includes not yet loaded are loaded and compiled before this file's bodies compile.
    for (const std::string& include : includes) loadFile(include);

    compileFile(file, *root);
}

void VM::compileFile(File& file, const Node& root) {
    // animTree is rebuilt in file order, so while each function compiles it holds the last
    // using_animtree above that function.
    file.animTree.clear();
    // Restores compilingDeveloper even when a function fails to compile.
    FlagRestore restore{compilingDeveloper, compilingDeveloper};
    compilingDeveloper = file.developer;
    for (const auto& child : root.children) {
        const Node& n = *child;
        if (n.kind == NodeKind::UsingAnimtree) {
            file.animTree = n.text;
        } else if (n.kind == NodeKind::Function && !skipped(n, file)) {
            try {
                Compiler(*this, file.path).function(n);
            } catch (const std::exception& e) {
                throw std::runtime_error(file.path + ":" + std::to_string(n.line) + ": in " + n.text + ": " +
                                         e.what());
            }
        }
    }
}

std::optional<int32_t> VM::findFunction(const std::string& path, const std::string& name) const {
    auto file = files.find(normalizePath(path));
    if (file == files.end()) return std::nullopt;
    auto fn = file->second.functions.find(lower(name));
    if (fn == file->second.functions.end()) return std::nullopt;
    return fn->second;
}

// Searches the file itself, then each direct include in include order but not their includes, then
// built-ins; -1 when nothing matches. isBuiltin is only ever set here.
int32_t VM::resolveUnqualified(const File& file, const std::string& name, bool& isBuiltin) const {
    if (auto it = file.functions.find(name); it != file.functions.end()) return it->second;
    for (const std::string& include : file.includes) {
        auto inc = files.find(include);
        if (inc == files.end()) continue;
        if (auto it = inc->second.functions.find(name); it != inc->second.functions.end()) return it->second;
    }
    if (auto it = builtinIndex.find(name); it != builtinIndex.end()) {
        isBuiltin = true;
        return it->second;
    }
    return -1;
}

int32_t VM::resolve(const std::string& file, const std::string& name, bool& isBuiltin) {
    isBuiltin = false;
    const std::string lname = lower(name);
    const size_t sep = lname.find("::");
    if (sep == std::string::npos) return resolveUnqualified(files.at(file), lname, isBuiltin);

    const std::string filePart = lname.substr(0, sep);
    const std::string functionPart = lname.substr(sep + 2);
    // A leading :: searches like an unqualified name but refuses built-ins.
    if (filePart.empty()) {
        int32_t index = resolveUnqualified(files.at(file), functionPart, isBuiltin);
        if (isBuiltin) {
            isBuiltin = false;
            return -1;
        }
        return index;
    }
    const std::string key = normalizePath(filePart);
    loadFile(key);
    const File& target = files.at(key);
    auto it = target.functions.find(functionPart);
    return it == target.functions.end() ? -1 : it->second;
}

}  // namespace tlm::script
