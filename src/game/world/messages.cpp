/*
 * Builds the packed texts of game messages and hints from script arguments, and queues objective
 * notices for clients. gameMessageText turns each call argument into a HintArg, using
 * messageArgText for everything except localized strings. It then passes the HintArgs and the
 * loc_warnings cvars to buildHintString. buildHintString joins the pieces, with a key mark before
 * each localized key and a literal mark before each run of plain or player text. It cleans each
 * piece of control bytes and throws when the result would reach the maximum length.
 * objectiveMessage queues obj_update or obj_complete commands, throttling current-objective
 * notices with a shared timestamp.
 */
#include "game/world/messages.hpp"

#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <stdexcept>

namespace tlm::game {

namespace {

constexpr char kKeyMark = 0x14;
constexpr char kLiteralMark = 0x15;
constexpr char kFontMark = 0x16;
constexpr const char* kUnlocalized = "UNLOCALIZED: ";
// The length of kUnlocalized.
constexpr size_t kUnlocalizedLength = 13;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Key characters are ASCII letters, digits and the underscore.
bool isKeyChar(char c) { return isAsciiLetter(c) || util::isAsciiDigit(c) || c == '_'; }

// Copies the piece; bytes that the reader could take for marks or separators, and bytes
// outside plain ASCII, become '.'.
void appendPiece(std::string& out, const std::string& text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Because every byte below 0x20 is replaced, no piece can carry a mark byte into the
        // packed text.
        out += (byte < 0x20 || byte >= 0x7F) ? '.' : c;
    }
}

[[noreturn]] void tooLong(const std::string& context, size_t maxLength) {
    throw std::runtime_error(context + " is too long. Max length is " + std::to_string(maxLength));
}

void checkLength(size_t resultLength, size_t textLength, size_t maxLength, const std::string& context) {
    // The +1 and >= keep one byte spare. With maxLength 256, a 200-byte result accepts a piece of
    // at most 54 bytes.
    if (resultLength + textLength + 1 >= maxLength) tooLong(context, maxLength);
}

// Refuses the marks before the first letter; true when the text has a letter.
bool scanPlain(const std::string& text) {
    // Scanning stops at the first letter, so mark bytes after it are not refused here; appendPiece
    // turns them into '.' instead.
    for (char c : text) {
        if (isAsciiLetter(c)) return true;
        if (c == kKeyMark || c == kLiteralMark || c == kFontMark) {
            throw std::runtime_error("bad escape character (" + std::to_string(static_cast<int>(c)) +
                                     ") present in string");
        }
    }
    return false;
}

}  // namespace

std::string withoutControlBytes(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        // Unlike appendPiece, this keeps bytes from 0x80 up.
        if (byte < 0x20 || byte == 0x7F) c = '.';
    }
    return out;
}

std::string messageArgText(const script::Value& value) {
    if (value.is<script::LocalizedString>()) return value.get<script::LocalizedString>().key;
    if (value.is<script::ObjectPtr>()) {
        const script::ObjectPtr& object = value.asObject();
        // A null object is refused the same way as a non-player.
        if (!object || object->get("classname").toString() != "player")
            throw std::runtime_error("Entity is not a player");
        return object->get("name").toString() + "^7";
    }
    return value.toString();
}

std::string buildHintString(const std::vector<HintArg>& args, const std::string& context, bool warnings,
                            bool warningsAsErrors, std::string* warning, size_t maxLength) {
    std::string out;
    // mark says whether the next plain or player piece needs a literal mark. It starts true and is
    // set again after each localized key, so consecutive plain pieces share one mark.
    bool mark = true;
    for (const HintArg& arg : args) {
        const size_t length = arg.text.size();
        if (arg.entity) {
            checkLength(out.size(), length, maxLength, context);
            if (mark) out += kLiteralMark;
            appendPiece(out, arg.text);
            mark = false;
        } else if (arg.localized) {
            // Keys shorter than 2 bytes skip the character check.
            if (length >= 2) {
                for (char c : arg.text) {
                    if (!isKeyChar(c)) {
                        throw std::runtime_error("Illegal localized string reference: " + arg.text +
                                                 " must contain only alpha-numeric characters and underscores");
                    }
                }
            }
            checkLength(out.size(), length, maxLength, context);
            // The key mark precedes every key except one at the very start of the text.
            if (!out.empty()) out += kKeyMark;
            appendPiece(out, arg.text);
            mark = true;
        } else {
            // A plain text with letters throws under warningsAsErrors; otherwise the warning is
            // stored. Each later such argument overwrites it, so only the last warning remains.
            const bool letters = scanPlain(arg.text);
            if (letters) {
                if (warningsAsErrors) {
                    throw std::runtime_error("non-localized " + context +
                                             " strings are not allowed to have letters in them: \"" + arg.text +
                                             "\"");
                }
                if (warning) {
                    *warning = "^3WARNING: Non-localized " + context +
                               " string is not allowed to have letters in it. Must be changed over to a localized "
                               "string: \"" +
                               arg.text + "\"\n";
                }
            }
            checkLength(out.size(), length, maxLength, context);
            if (mark) out += kLiteralMark;
            // With loc_warnings on, the prefix goes after the literal mark. Its own length check
            // counts the prefix as well.
            if (letters && warnings) {
                if (out.size() + length + 1 + kUnlocalizedLength >= maxLength) tooLong(context, maxLength);
                out += kUnlocalized;
            }
            appendPiece(out, arg.text);
            mark = false;
        }
    }
    return out;
}

std::string World::gameMessageText(const script::CallContext& call, std::string* warning) const {
    std::vector<HintArg> args;
    args.reserve(call.argc);
    for (uint64_t i = 0; i < call.argc; ++i) {
        const script::Value& value = call.arg(i);
        if (value.is<script::LocalizedString>()) {
            // A localized key is not checked here; buildHintString checks its characters.
            args.push_back({true, value.get<script::LocalizedString>().key, false});
        } else {
            // entity is set for object arguments, which messageArgText has already required to be
            // players.
            args.push_back({false, messageArgText(value), value.is<script::ObjectPtr>()});
        }
    }
    // Any nonzero value turns an option on.
    const bool warnings = cvarFloat("loc_warnings", 0.0f) != 0.0f;
    const bool warningsAsErrors = cvarFloat("loc_warningsAsErrors", 0.0f) != 0.0f;
    return buildHintString(args, "Game Message", warnings, warningsAsErrors, warning, kMaxGameMessageLength);
}

void World::objectiveMessage(int32_t state, const std::string& text) {
    if (state == kObjectiveCurrent) {
        // A current-objective notice is dropped when the last notice came less than
        // kObjectiveNoticeGap ago. With gap G, notices at t and t + G − 1 send only the first.
        if (levelTime - campaign.lastObjectiveMessageTime < kObjectiveNoticeGap) return;
        campaign.lastObjectiveMessageTime = levelTime;
        outbox.clientCommands.push_back({"obj_update", text});
        return;
    }
    // Every other state restarts the throttle window, even an unknown one that sends nothing.
    campaign.lastObjectiveMessageTime = levelTime;
    switch (state) {
    case kObjectiveActive:
        outbox.clientCommands.push_back({"obj_update", text});
        break;
    case kObjectiveDone:
        outbox.clientCommands.push_back({"obj_complete", "GAME_OBJECTIVECOMPLETED"});
        break;
    case kObjectiveFailed:
        outbox.clientCommands.push_back({"obj_update", "GAME_OBJECTIVEFAILED"});
        break;
    default:
        break;
    }
}

}  // namespace tlm::game
