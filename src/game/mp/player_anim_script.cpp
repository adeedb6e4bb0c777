/*
 * Reads a player animation script into its defines, the animations of its "combat" state and its
 * events, then answers lookups by picking the first item whose conditions hold. tokenize turns the
 * text into lower-cased words and single-character punctuation, each with its line, dropping "//"
 * comments. Parser walks these tokens, switching section on each header word and throwing Failure
 * on the first error, which parse turns into a line-prefixed message. animation and event share
 * firstHolding, which tests items with holds; holds checks each condition against the PaContext,
 * and valueMatches lets a value name a define.
 */
#include "game/mp/player_anim_script.hpp"

#include "net/infostring.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <utility>

namespace tlm::game {

namespace {

// A word or punctuation mark with the line it starts on; errorLine reports it, and command groups
// its words by it.
struct Tok {
    std::string text;
    int32_t line = 0;
};

bool isPunct(char c) { return c == ',' || c == '=' || c == '{' || c == '}'; }

// Lines count from 1 and grow only on a newline. For example "set a = b,c" gives set, a, =, b,
// ",", c; words are lower-cased, punctuation is kept.
std::vector<Tok> tokenize(std::string_view text) {
    std::vector<Tok> toks;
    int32_t line = 1;
    size_t i = 0;
    const auto comment = [&](size_t at) { return at + 1 < text.size() && text[at] == '/' && text[at + 1] == '/'; };
    while (i < text.size()) {
        const char c = text[i];
        if (util::isAsciiSpace(c)) {
            if (c == '\n') ++line;
            ++i;
        } else if (comment(i)) {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (isPunct(c)) {
            toks.push_back({std::string(1, c), line});
            ++i;
        } else {
            const size_t start = i;
            while (i < text.size() && !util::isAsciiSpace(text[i]) && !isPunct(text[i]) && !comment(i)) ++i;
            toks.push_back({util::asciiLower(text.substr(start, i - start)), line});
        }
    }
    return toks;
}

// A parse failure; the parser turns it into "line <n>: <message>".
struct Failure {
    std::string message;
};

bool isBodyPart(const std::string& word) {
    return word == "legs" || word == "torso" || word == "both" || word == "turret";
}

class Parser {
public:
    explicit Parser(std::vector<Tok> toks) : toks_(std::move(toks)) {}

    // The line that an error at this point names.
    int32_t errorLine() const {
        if (pos < toks_.size()) return toks_[pos].line;
        return toks_.empty() ? 0 : toks_.back().line;
    }

    // A header word may appear again at any top-level point and switches the section; text before
    // the first header fails. In "events" each name takes one block, and a later event of the same
    // name replaces the earlier one.
    void run(PlayerAnimScript& script) {
        std::string section;
        while (!atEnd()) {
            const std::string& word = peek().text;
            if (word == "defines" || word == "animations" || word == "events") {
                section = word;
                ++pos;
            } else if (section.empty()) {
                throw Failure{"text outside a section"};
            } else if (section == "defines") {
                define(script);
            } else if (section == "animations") {
                state(script);
            } else {
                std::string name = take().text;
                script.events[std::move(name)] = items();
            }
        }
    }

private:
    bool atEnd() const { return pos >= toks_.size(); }
    const Tok& peek() const { return toks_[pos]; }
    const Tok& take() { return toks_[pos++]; }
    bool nextIs(std::string_view word) const { return !atEnd() && peek().text == word; }
    bool nextOnLine(int32_t line) const { return !atEnd() && peek().line == line; }

    // Also fails at the end of input, so truncated blocks report "expected ...".
    void expect(std::string_view word) {
        if (!nextIs(word)) throw Failure{"expected '" + std::string(word) + "'"};
        ++pos;
    }

    // set category name = value [and value ...]
    void define(PlayerAnimScript& script) {
        expect("set");
        if (atEnd()) throw Failure{"truncated define"};
        std::string category = take().text;
        if (atEnd()) throw Failure{"truncated define"};
        std::string name = take().text;
        expect("=");
        std::vector<std::string> values;
        if (!atEnd()) {
            values.push_back(take().text);
            while (nextIs("and")) {
                ++pos;
                if (atEnd()) break;
                values.push_back(take().text);
            }
        }
        script.defines[std::move(category)][std::move(name)] = std::move(values);
    }

    // state name { (animation items)* }; only the "combat" state is kept.
    void state(PlayerAnimScript& script) {
        expect("state");
        if (atEnd()) throw Failure{"missing state name"};
        const bool keep = take().text == "combat";
        expect("{");
        while (!nextIs("}")) {
            if (atEnd()) expect("}");
            std::string name = take().text;
            std::vector<PaItem> list = items();
            if (keep) script.animations[std::move(name)] = std::move(list);
        }
        ++pos;
    }

    // The items of one animation or event, in script order, up to the closing brace.
    std::vector<PaItem> items() {
        expect("{");
        std::vector<PaItem> list;
        while (!nextIs("}")) {
            if (atEnd()) expect("}");
            list.push_back(item());
        }
        ++pos;
        return list;
    }

    // Conditions run up to "{": each is a name, then values up to "," or "{", with "and" dropped.
    // "movetype walk and run, strafing not {" gives movetype {walk, run} and strafing {not}.
    // "default" and stray commas in name position are skipped, so "default {" has no conditions
    // and always holds.
    PaItem item() {
        PaItem it;
        it.line = peek().line;
        while (!atEnd() && !nextIs("{")) {
            const Tok& t = take();
            if (t.text == "," || t.text == "default") continue;
            PaCondition condition{t.text, {}};
            while (!atEnd() && !nextIs(",") && !nextIs("{")) {
                const Tok& value = take();
                if (value.text != "and") condition.values.push_back(value.text);
            }
            it.conditions.push_back(std::move(condition));
        }
        expect("{");
        while (!nextIs("}")) {
            if (atEnd()) expect("}");
            it.commands.push_back(command());
        }
        ++pos;
        return it;
    }

    // A command is the tokens on its first word's line up to a "}" there, and must start with a
    // body part. "legs walk torso aim duration 200" gives two parts and a duration of 200. A
    // "turret" part is read but not stored; a comma or brace on that line is an unknown word.
    PaCommand command() {
        const Tok& first = peek();
        if (!isBodyPart(first.text)) throw Failure{"expected a body part, got '" + first.text + "'"};
        const int32_t line = first.line;
        PaCommand cmd;
        while (nextOnLine(line) && !nextIs("}")) {
            const std::string& word = peek().text;
            if (isBodyPart(word)) {
                const std::string body = take().text;
                if (!nextOnLine(line)) throw Failure{"missing animation"};
                std::string anim = take().text;
                if (body == "turret") continue;
                // Only legs, torso and both reach here, so anything else maps to kPaBoth.
                cmd.parts.push_back({body == "legs" ? kPaLegs : body == "torso" ? kPaTorso : kPaBoth, std::move(anim)});
            } else if (word == "duration" || word == "blendtime") {
                const bool duration = word == "duration";
                ++pos;
                if (!nextOnLine(line)) throw Failure{"missing number"};
                // atoi's reading, held to the 32-bit range instead of overflowing.
                (duration ? cmd.duration : cmd.blendTime) = net::leadingInt(take().text);
            } else if (word == "turretanim") {
                ++pos;
                cmd.turretAnim = true;
            } else if (word == "sound") {
                ++pos;
                // The sound name is optional; without one on the line, sound stays empty.
                if (nextOnLine(line)) cmd.sound = take().text;
            } else {
                throw Failure{"unknown command word '" + word + "'"};
            }
        }
        return cmd;
    }

    std::vector<Tok> toks_;
    size_t pos = 0;
};

// Items keep script order and the first that holds wins, so specific items must precede general
// ones. Null when the name is absent or no item holds.
const PaItem* firstHolding(const PlayerAnimScript& script, const PlayerAnimScript::ItemMap& map,
                           std::string_view name, const PaContext& context) {
    const auto it = map.find(name);
    if (it == map.end()) return nullptr;
    for (const PaItem& item : it->second) {
        if (script.holds(item, context)) return &item;
    }
    return nullptr;
}

}  // namespace

// The maps are cleared first, so after a failure they hold only what this text yielded. The parser
// lives outside the try so errorLine can read where it stopped.
bool PlayerAnimScript::parse(std::string_view text, std::string* error) {
    defines.clear();
    animations.clear();
    events.clear();
    Parser parser(tokenize(text));
    try {
        parser.run(*this);
    } catch (const Failure& f) {
        if (error) *error = "line " + std::to_string(parser.errorLine()) + ": " + f.message;
        return false;
    }
    return true;
}

const PaItem* PlayerAnimScript::animation(std::string_view name, const PaContext& context) const {
    return firstHolding(*this, animations, name, context);
}

const PaItem* PlayerAnimScript::event(std::string_view name, const PaContext& context) const {
    return firstHolding(*this, events, name, context);
}

// Conditions all must hold, and within one any value may match. An unknown condition name makes
// the item never hold; "mounted" and "firing" ignore their values and test only the flag. A string
// condition with no values never holds.
bool PlayerAnimScript::holds(const PaItem& item, const PaContext& context) const {
    for (const PaCondition& c : item.conditions) {
        const std::string* actual = nullptr;
        if (c.name == "playeranimtype") {
            actual = &context.playerAnimType;
        } else if (c.name == "weaponclass") {
            actual = &context.weaponClass;
        } else if (c.name == "movetype") {
            actual = &context.moveType;
        } else if (c.name == "weapon_position") {
            actual = &context.weaponPosition;
        } else if (c.name == "strafing") {
            actual = &context.strafing;
        } else if (c.name == "mounted") {
            if (!context.mounted) return false;
            continue;
        } else if (c.name == "firing") {
            if (!context.firing) return false;
            continue;
        } else {
            return false;
        }
        const bool any = std::any_of(c.values.begin(), c.values.end(),
                                     [&](const std::string& v) { return valueMatches(c.name, v, *actual); });
        if (!any) return false;
    }
    return true;
}

// Exact text first, else the value is looked up as a define of the same category, one level deep.
// With defines["movetype"]["moving"] = {walk, run}, value "moving" matches actual "run". The
// actual text is compared as given, without lower-casing.
bool PlayerAnimScript::valueMatches(std::string_view category, std::string_view value, std::string_view actual) const {
    if (value == actual) return true;
    const auto cat = defines.find(category);
    if (cat == defines.end()) return false;
    const auto def = cat->second.find(value);
    if (def == cat->second.end()) return false;
    return std::find(def->second.begin(), def->second.end(), actual) != def->second.end();
}

}  // namespace tlm::game
