// The second stage of reading a menu file: the tokens become menus and items.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "fs/vfs.hpp"
#include "ui/menu_numbers.hpp"
#include "ui/menu_preprocessor.hpp"
#include "ui/menuhide.hpp"
#include "ui/menu_records.hpp"
#include "util/ascii.hpp"

namespace tlm::ui {

namespace {

using Words = std::vector<std::string>;

float menuNumber(std::string_view text) { return util::textToFloat(text); }

// Integers are read as a float first and then converted by ui::menuInt, so an int field accepts
// the same text as a float field.
int32_t menuInt(std::string_view text) { return ui::menuInt(menuNumber(text)); }

const std::string* firstOf(const Words& args) { return args.empty() ? nullptr : &args[0]; }

// A missing argument reads as 0, so "rect 10 20" leaves the width and height at 0.
float numberAt(const Words& args, size_t i) { return i < args.size() ? menuNumber(args[i]) : 0.0f; }
int32_t intAt(const Words& args, size_t i) { return i < args.size() ? menuInt(args[i]) : 0; }

// Only the first word is taken; with no words the field keeps its earlier value.
void setText(std::string& field, const Words& args) {
    if (const std::string* first = firstOf(args)) field = *first;
}

// Reads the token vector once through the shared index pos. Words are moved out of tokens as they
// are collected, so a consumed token's text must not be read again. Results gather in menus,
// loadList and notes, while errors and globals belong to the caller and are written in place.
class Parser {
public:
    // fileName, errors and globals are held by reference and must outlive the parser.
    Parser(std::vector<Token> tokens, const std::string& fileName, std::vector<std::string>& errors,
           MenuLibrary::Globals& globals)
        : tokens(std::move(tokens)), fileName(fileName), errors(errors), globals(globals) {}

    void parseFile();
    void parseWindow(Window& window, const std::function<bool(const std::string&)>& handler);
    Words block();
    void decodeWindow(Window& window);

    // The words before the first "{" and the words after it.
    static std::pair<Words, Words> split(const Words& args);
    // The words without ";" and ",".
    static Words strings(const Words& words);
    // Up to four numbers; missing red, green and blue are 0, a missing alpha 1.
    static Color color(const Words& args);

    std::vector<Token> tokens;
    // The index of the next unread token, advanced by every parse function.
    size_t pos = 0;
    const std::string& fileName;
    std::vector<std::string>& errors;
    MenuLibrary::Globals& globals;
    std::vector<std::unique_ptr<Menu>> menus;
    Words loadList;
    // Warnings that are not errors. parseFile adds at most one per file.
    std::vector<std::string> notes;

private:
    // A quoted "{" is data, not a brace.
    static bool isBrace(const Token& token) {
        return !token.quoted && (token.text == "{" || token.text == "}");
    }
    // Returns false past the last token, which ends every loop that tests it.
    bool atBrace(char brace) const {
        return pos < tokens.size() && isBrace(tokens[pos]) && tokens[pos].text[0] == brace;
    }
    void parseMenu();
    void decodeMenu(Menu& menu);
    void decodeItem(Item& item);
    // A binding of the first head word, when there is one, to the body's script.
    static void addExecKey(std::vector<ExecKey>& keys, const Words& args);
    void assetGlobals(const Words& words);
};

// Keywords are matched case-insensitively. Braces at top level are stepped over, so in "foo { bar
// }" the words foo and bar each count as unknown, but only foo gets a note.
void Parser::parseFile() {
    bool skipped = false;
    while (pos < tokens.size()) {
        const std::string& text = tokens[pos].text;
        if (text == "{" || text == "}") {
            ++pos;
            continue;
        }
        const Token& token = tokens[pos++];
        const std::string keyword = util::asciiLower(token.text);
        if (keyword == "menudef") {
            parseMenu();
        } else if (keyword == "loadmenu") {
            for (std::string& name : block()) loadList.push_back(std::move(name));
        } else if (keyword == "assetglobaldef") {
            assetGlobals(block());
        } else if (!skipped) {
            skipped = true;
            notes.push_back(fileName + ": skipped top-level '" + token.text + "' and what follows outside menuDef");
        }
    }
}

// The menu starts with the current asset globals as its fade values, so an assetGlobalDef affects
// only later menus, and the menu's own fade properties override them. Inside the braces the
// handler claims "itemdef": each item is parsed as a nested window that claims no keywords and is
// decoded at once. The menu itself is decoded only after its closing brace.
void Parser::parseMenu() {
    auto menu = std::make_unique<Menu>();
    menu->sourceFile = fileName;
    menu->fadeClamp = globals.fadeClamp;
    menu->fadeCycle = globals.fadeCycle;
    menu->fadeAmount = globals.fadeAmount;
    menu->fadeInAmount = globals.fadeInAmount;
    parseWindow(*menu, [&](const std::string& keyword) {
        if (keyword != "itemdef") return false;
        auto item = std::make_unique<Item>();
        parseWindow(*item, [](const std::string&) { return false; });
        decodeWindow(*item);
        decodeItem(*item);
        menu->items.push_back(std::move(item));
        return true;
    });
    decodeWindow(*menu);
    decodeMenu(*menu);
    menus.push_back(std::move(menu));
}

void Parser::assetGlobals(const Words& words) {
    // Every adjacent pair is tried, so "fadeClamp 0.5 fadeCycle 10" sets both values. A value word
    // is also tried as a name.
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string name = util::asciiLower(words[i - 1]);
        if (name == "fadeclamp") globals.fadeClamp = menuNumber(words[i]);
        else if (name == "fadecycle") globals.fadeCycle = menuInt(words[i]);
        else if (name == "fadeamount") globals.fadeAmount = menuNumber(words[i]);
        else if (name == "fadeinamount") globals.fadeInAmount = menuNumber(words[i]);
    }
}

// A property is its keyword plus the following tokens on the same line, stopping at any brace. If
// a "{" follows, a literal "{" word and the whole block are appended. For example, "action { play
// x ; }" stores ["{", "play", "x", ";"] under "action".
void Parser::parseWindow(Window& window, const std::function<bool(const std::string&)>& handler) {
    if (!atBrace('{')) {
        errors.push_back(fileName + ": expected '{'");
        return;
    }
    ++pos;
    while (pos < tokens.size() && !atBrace('}')) {
        // The line is read before the keyword is consumed, so the arguments are gathered from the
        // keyword's own line.
        const uint64_t line = tokens[pos].line;
        const std::string keyword = util::asciiLower(tokens[pos++].text);
        if (handler(keyword)) continue;
        size_t end = pos;
        while (end < tokens.size() && tokens[end].line == line && !isBrace(tokens[end])) ++end;
        Words args;
        args.reserve(end - pos);
        for (; pos < end; ++pos) args.push_back(std::move(tokens[pos].text));
        // A column list may span lines. Words are added until there are more than 3 × count words
        // after the count. For example, "columns 2" followed by six numbers on later lines stops
        // at seven words. A negative count is treated as 0.
        if (keyword == "columns" && !args.empty()) {
            const int64_t n = 3 * static_cast<int64_t>(std::max(0, util::textToInt(args[0])));
            while (static_cast<int64_t>(args.size()) <= n && pos < tokens.size() && !atBrace('{') && !atBrace('}')) {
                args.push_back(std::move(tokens[pos++].text));
            }
        }
        if (atBrace('{')) {
            args.push_back("{");
            for (std::string& word : block()) args.push_back(std::move(word));
        }
        window.props.emplace(keyword, std::move(args));
    }
    // Without a closing brace the window simply ends at the last token.
    if (atBrace('}')) ++pos;
}

// Returns the words between a "{" and its matching "}", keeping nested braces as words and
// dropping the outer pair. If pos is not at a "{", it returns nothing and consumes nothing. An
// unmatched block runs to the last token.
Words Parser::block() {
    Words words;
    if (!atBrace('{')) return words;
    ++pos;
    size_t depth = 1;
    while (pos < tokens.size()) {
        if (atBrace('{')) {
            ++depth;
        } else if (atBrace('}') && --depth == 0) {
            ++pos;
            break;
        }
        words.push_back(std::move(tokens[pos++].text));
    }
    return words;
}

std::pair<Words, Words> Parser::split(const Words& args) {
    const auto brace = std::find(args.begin(), args.end(), "{");
    return {Words(args.begin(), brace), brace == args.end() ? Words() : Words(brace + 1, args.end())};
}

Words Parser::strings(const Words& words) {
    Words out;
    for (const std::string& word : words) {
        if (word != ";" && word != ",") out.push_back(word);
    }
    return out;
}

Color Parser::color(const Words& args) {
    return {numberAt(args, 0), numberAt(args, 1), numberAt(args, 2), args.size() > 3 ? menuNumber(args[3]) : 1.0f};
}

void Parser::addExecKey(std::vector<ExecKey>& keys, const Words& args) {
    auto [head, body] = split(args);
    if (!head.empty()) keys.push_back({std::move(head[0]), parseScript(body)});
}

// Properties apply in props order. The origin is added only after all of them, so "rect 10 20 …"
// with "origin 5 5" gives x 15 and y 25 whichever line comes first. The 5th and 6th rect words are
// the alignments.
void Parser::decodeWindow(Window& window) {
    bool hasOrigin = false;
    for (const auto& [key, args] : window.props) {
        const std::string_view keyword = key;
        if (keyword == "name") setText(window.name, args);
        else if (keyword == "group") setText(window.group, args);
        else if (keyword == "rect") {
            window.rect = {numberAt(args, 0), numberAt(args, 1), numberAt(args, 2), numberAt(args, 3)};
            window.horzAlign = intAt(args, 4);
            window.vertAlign = intAt(args, 5);
        } else if (keyword == "origin") {
            window.origin = {numberAt(args, 0), numberAt(args, 1)};
            hasOrigin = true;
        } else if (keyword == "style") window.style = intAt(args, 0);
        else if (keyword == "border") window.border = intAt(args, 0);
        else if (keyword == "bordersize") window.borderSize = numberAt(args, 0);
        else if (keyword == "visible") window.visible = numberAt(args, 0) != 0;
        else if (keyword == "decoration") window.decoration = true;
        else if (keyword == "ownerdraw") window.ownerDraw = intAt(args, 0);
        else if (keyword == "ownerdrawflag") {
            // The value is ORed into the flags rather than replacing them.
            if (!args.empty()) window.ownerDrawFlag |= menuInt(args[0]);
        } else if (keyword == "textsavegame") window.textSaveGame = true;
        else if (keyword == "forecolor") window.foreColor = color(args);
        else if (keyword == "backcolor") window.backColor = color(args);
        else if (keyword == "bordercolor") window.borderColor = color(args);
        else if (keyword == "outlinecolor") window.outlineColor = color(args);
        else if (keyword == "background") setText(window.background, args);
    }
    if (hasOrigin) {
        window.rect.x += window.origin.x;
        window.rect.y += window.origin.y;
    }
}

// Runs after decodeWindow, and its fade values replace the ones copied from the globals. Each
// script uses only the body after "{", so a script keyword without a block parses an empty body.
void Parser::decodeMenu(Menu& menu) {
    for (const auto& [key, args] : menu.props) {
        const std::string_view keyword = key;
        if (keyword == "fullscreen") menu.fullscreen = numberAt(args, 0) != 0;
        else if (keyword == "popup") menu.popup = true;
        else if (keyword == "outofboundsclick") menu.outOfBoundsClick = true;
        else if (keyword == "focuscolor") menu.focusColor = color(args);
        else if (keyword == "soundloop") setText(menu.soundLoop, args);
        else if (keyword == "blurworld") menu.blurWorld = numberAt(args, 0);
        else if (keyword == "fadeclamp") menu.fadeClamp = numberAt(args, 0);
        else if (keyword == "fadecycle") menu.fadeCycle = intAt(args, 0);
        else if (keyword == "fadeamount") menu.fadeAmount = numberAt(args, 0);
        else if (keyword == "fadeinamount") menu.fadeInAmount = numberAt(args, 0);
        else if (keyword == "onopen") menu.onOpen = parseScript(split(args).second);
        else if (keyword == "onclose") menu.onClose = parseScript(split(args).second);
        else if (keyword == "onesc") menu.onESC = parseScript(split(args).second);
        else if (keyword == "execkey" || keyword == "execkeyint") addExecKey(menu.execKey, args);
    }
}

void Parser::decodeItem(Item& item) {
    // Keywords for scripts and setting lists are looked up in these tables after the if-chain
    // below, and every property passes through both tables.
    static constexpr std::pair<std::string_view, Script Item::*> scripts[] = {
        {"action", &Item::action},         {"mouseenter", &Item::mouseEnter}, {"mouseexit", &Item::mouseExit},
        {"onfocus", &Item::onFocus},       {"leavefocus", &Item::leaveFocus}, {"accept", &Item::accept},
        {"doubleclick", &Item::doubleClick},
    };
    static constexpr std::pair<std::string_view, Words Item::*> lists[] = {
        {"showdvar", &Item::showDvar},       {"hidedvar", &Item::hideDvar},   {"enabledvar", &Item::enableDvar},
        {"disabledvar", &Item::disableDvar}, {"focusdvar", &Item::focusDvar},
    };
    for (const auto& [key, args] : item.props) {
        const std::string_view keyword = key;
        if (keyword == "type") item.type = intAt(args, 0);
        else if (keyword == "text") setText(item.text, args);
        else if (keyword == "textscale") item.textScale = numberAt(args, 0);
        else if (keyword == "textstyle") item.textStyle = intAt(args, 0);
        else if (keyword == "textalign") item.textAlign = intAt(args, 0);
        else if (keyword == "textfont") item.textFont = intAt(args, 0);
        else if (keyword == "textalignx") item.textAlignX = numberAt(args, 0);
        else if (keyword == "textaligny") item.textAlignY = numberAt(args, 0);
        else if (keyword == "autowrapped") item.autoWrapped = true;
        else if (keyword == "wrapped") item.wrapped = true;
        else if (keyword == "dvar") setText(item.dvar, args);
        else if (keyword == "dvartest") setText(item.dvarTest, args);
        else if (keyword == "dvarfloat") {
            const Words head = split(args).first;
            // Needs four head words, the setting name and three numbers; with fewer, neither dvar
            // nor dvarFloat changes.
            if (head.size() >= 4) {
                item.dvar = head[0];
                item.dvarFloat = {true, menuNumber(head[1]), menuNumber(head[2]), menuNumber(head[3])};
            }
        } else if (keyword == "dvarenumlist") setText(item.dvarEnumList, args);
        else if (keyword == "dvarfloatlist") {
            const Words s = strings(split(args).second);
            // The body is read as label/value pairs with ";" and "," dropped, so { "Low" 0 ;
            // "High" 1 } gives (Low,0) and (High,1). An unpaired last word is ignored.
            for (size_t k = 0; k + 1 < s.size(); k += 2) item.dvarFloatList.emplace_back(s[k], menuNumber(s[k + 1]));
        } else if (keyword == "dvarstrlist") {
            const Words s = strings(split(args).second);
            for (size_t k = 0; k + 1 < s.size(); k += 2) item.dvarStrList.emplace_back(s[k], s[k + 1]);
        } else if (keyword == "execkey" || keyword == "execkeyint") {
            addExecKey(item.execKey, args);
        } else if (keyword == "elementwidth") item.elementWidth = numberAt(args, 0);
        else if (keyword == "elementheight") item.elementHeight = numberAt(args, 0);
        else if (keyword == "notselectable") item.notSelectable = true;
        else if (keyword == "elementtype") item.elementType = intAt(args, 0);
        else if (keyword == "feeder") item.feeder = intAt(args, 0);
        else if (keyword == "maxchars") item.maxChars = intAt(args, 0);
        else if (keyword == "maxpaintchars") item.maxPaintChars = intAt(args, 0);
        else if (keyword == "columns") {
            const int64_t count = intAt(args, 0);
            // The loop stops at the count or when a full triple is missing. For example, "columns
            // 2 0 100 1 120 50 0" gives (0,100,1) and (120,50,0).
            for (int64_t i = 0; i < count && static_cast<size_t>(3 + 3 * i) < args.size(); ++i) {
                const size_t at = static_cast<size_t>(1 + 3 * i);
                item.columns.push_back({menuInt(args[at]), menuInt(args[at + 1]), menuInt(args[at + 2]), false});
            }
        }
        for (const auto& [name, field] : scripts) {
            if (keyword == name) item.*field = parseScript(split(args).second);
        }
        for (const auto& [name, field] : lists) {
            if (keyword == name) item.*field = strings(split(args).second);
        }
    }
}

// Takes the file off the chain of files being loaded when the parse ends, even by an exception.
struct LoadingEntry {
    std::vector<std::string>& chain;
    ~LoadingEntry() { chain.pop_back(); }
};

}  // namespace

// Tokenizes the text, parses it and appends the parser's notes. Each menu is merged only when
// applyHideRules returns true. The loadmenu names are followed afterwards.
void MenuLibrary::parseSource(std::string_view text, std::string fileName) {
    std::vector<Token> tokens;
    tokens.reserve(text.size() / 8);  // menu text holds a token every few bytes
    Preprocessor(vfs, errors).run(text, fileName, tokens, 0);
    Parser parser(std::move(tokens), fileName, errors, globals);
    parser.parseFile();
    notes.insert(notes.end(), parser.notes.begin(), parser.notes.end());
    for (auto& menu : parser.menus) {
        if (applyHideRules(*menu, fileName, &hidden)) merge(std::move(menu));
    }

    // loading_ holds the normalized names of the files on the current load chain. A listed name
    // already on it, or a chain longer than kMaxLoadDepth, is reported as a cycle and skipped.
    loading_.push_back(fs::Vfs::normalize(fileName));
    const LoadingEntry entry{loading_};
    for (const std::string& name : parser.loadList) {
        const bool loading = std::find(loading_.begin(), loading_.end(), fs::Vfs::normalize(name)) != loading_.end();
        if (loading || loading_.size() > kMaxLoadDepth) {
            errors.push_back(name + ": loadmenu cycle");
            continue;
        }
        loadFile(name);
    }
}

}  // namespace tlm::ui
