/*
 * Routes multiplayer chat, cleans names and strings, and keeps the chat lines a client shows. The
 * sayall and sayteam built-ins join their arguments into one message and pass it to mpSay. mpSay
 * filters the text, builds a header from the sender's team and session state and writes a log
 * line. It then queues the message for each recipient in chatLines and, for the local client, in
 * the outbox. MpChatBuffer::add wraps received text into a small ring of timed lines, and frame
 * hands back the visible ones with their fade.
 */
#include "game/mp/chat.hpp"

#include "game/killcam/teams.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <algorithm>

namespace tlm::game {

namespace {

constexpr char kLocalized = '\x14';
constexpr char kChatMark = '\x15';
constexpr char kArgSeparator = '\x1F';
constexpr size_t kMaxNameLength = 31;
constexpr size_t kMaxChatText = 149;
constexpr size_t kMaxHeader = 127;
constexpr size_t kMaxTag = 63;
constexpr size_t kRingSize = 8;
constexpr int32_t kWrapColumn = 90;
// The last 200 ms fade linearly, which is why frame multiplies by 0.005, that is 1 / 200.
constexpr int64_t kFadeMs = 200;

bool isColourCode(std::string_view text, size_t i) {
    // A caret followed by a digit; the bound check keeps a trailing caret from reading past the
    // text.
    return text[i] == '^' && i + 1 < text.size() && util::isAsciiDigit(text[i + 1]);
}

// Bytes a name may not carry into quoted commands, status replies and log lines.
bool unsafeNameByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '"' || c == '\\';
}

// Raw chat input without control bytes (other than the chat markers) and double quotes.
std::string safeChatText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Quotes are dropped, and so are control bytes other than the three markers, which the
        // message formats below rely on.
        if (c == '"' || (byte < 0x20 && c != kLocalized && c != kChatMark && c != kArgSeparator)) continue;
        out += c;
    }
    return out;
}

std::string_view prefix(std::string_view text, size_t n) { return text.substr(0, std::min(n, text.size())); }

const char* teamColour(int32_t team) {
    return team == kTeamAxis ? "^9" : team == kTeamAllies ? "^8" : "";
}

std::string senderTag(int32_t team, bool playing) {
    // Spectators get a spectator tag and no colour; the others get their team colour and, when not
    // playing, a dead tag.
    if (team == kTeamSpectator) return std::string{kChatMark, '('} + kLocalized + "GAME_SPECTATOR" + kChatMark + ")";
    std::string tag = std::string{kChatMark} + teamColour(team);
    if (!playing) tag += std::string("(") + kLocalized + "GAME_DEAD" + kChatMark + ")";
    return tag;
}

std::string teamChatTag(int32_t team) {
    return std::string("(") + kLocalized + (team == kTeamAxis ? "GAME_AXIS" : "GAME_ALLIES") + kChatMark + ")";
}

bool isPlaying(const Entity& player) {
    const script::Value state = player.object->get("sessionstate");
    return state.is<std::string>() && state.asString() == "playing";
}

// The text of a sayall or sayteam call.
std::string scriptMessage(const script::CallContext& call) {
    // The message starts with kLocalized. A localized first argument contributes its key and the
    // others their text, and the arguments are joined by kArgSeparator.
    std::string message(1, kLocalized);
    for (uint64_t i = 0; i < call.argc; ++i) {
        const script::Value& arg = call.arg(i);
        if (i > 0) message += kArgSeparator;
        message += i == 0 && arg.is<script::LocalizedString>() ? arg.get<script::LocalizedString>().key
                                                                : arg.toString();
    }
    return message;
}

script::Value sayAll(World& world, script::CallContext& call) {
    const int32_t slot = mpSelfClient(world, call.self);
    mpSay(world, slot, 0, scriptMessage(call));
    return {};
}

script::Value sayTeam(World& world, script::CallContext& call) {
    const int32_t slot = mpSelfClient(world, call.self);
    mpSay(world, slot, 1, scriptMessage(call));
    return {};
}

script::Value pingPlayer(World& world, script::CallContext& call) {
    mpSelfClient(world, call.self);
    return {};
}

constexpr BuiltinRow kChatRows[] = {
    {"sayall", sayAll},
    {"sayteam", sayTeam},
    {"pingplayer", pingPlayer},
};

}  // namespace

std::string mpCleanString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Colour pairs and bytes outside 32..126 are dropped: "^1Bob\n" gives "Bob".
        if (isColourCode(text, i)) {
            ++i;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 32 && byte <= 126) out += text[i];
    }
    return out;
}

std::string mpCleanName(std::string_view raw) {
    std::string name;
    for (char c : raw) {
        if (!unsafeNameByte(c)) name += c;
    }
    std::string out;
    size_t count = 0;
    size_t blanks = 0;
    bool plain = false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // Leading spaces are skipped; once anything is kept, a space counts as a plain character.
        if (c == ' ' && out.empty()) continue;
        // A trailing caret ends the name and "^0" pairs are dropped; any other pair is kept whole
        // while it fits in 31 bytes, counting as two.
        if (c == '^') {
            if (i + 1 == name.size()) break;
            if (name[i + 1] == '0') {
                ++i;
                continue;
            }
            if (count > kMaxNameLength - 2) break;
            out += c;
            out += name[++i];
            count += 2;
            continue;
        }
        // More than three blanks in a row are dropped, because blanks counts from the last
        // non-blank.
        if (c == ' ' && ++blanks > 3) continue;
        if (count > kMaxNameLength - 1) break;
        out += c;
        ++count;
        plain = true;
        if (c != ' ') blanks = 0;
    }
    // A name of only colour codes, or of nothing, becomes "UnnamedPlayer": "  ^0^1" keeps "^1"
    // with no plain character.
    return plain ? out : "UnnamedPlayer";
}

std::string mpChatReceived(std::string_view text) {
    std::string out;
    for (char c : prefix(text, kMaxChatText)) {
        if (c != '\x19') out += c;
    }
    return out;
}

void mpSay(World& world, int32_t slot, int32_t mode, std::string_view rawText) {
    const MpClient* sender = mpClient(world, slot);
    // A client that has not begun has no say: its commands arrive before it plays.
    if (!sender || !sender->player || sender->state != 2) return;
    MpState& mp = *world.mpState;
    const std::string text = safeChatText(rawText);

    const int32_t team = mpTeamOf(world, sender->player);
    const std::string name = mpCleanString(prefix(sender->name, 63));
    const bool playing = isPlaying(*sender->player);
    const std::string tag(prefix(senderTag(team, playing), kMaxTag));
    // A sayteam from a player on neither team goes to everybody as an ordinary say.
    const bool teamMessage = mode == 1 && (team == kTeamAxis || team == kTeamAllies);

    mpAppendLogLine(mp, (teamMessage ? "sayteam;0;" : "say;0;") + std::to_string(slot) + ";" + name + ";" + text + "\n");

    const std::string header = tag + (teamMessage ? teamChatTag(team) : "") + name + "^7: ";
    const std::string message = std::string{kChatMark} + std::string(prefix(header, kMaxHeader)) +
                                (teamMessage ? "^5" : "^7") + std::string(prefix(text, kMaxChatText));
    const char* kind = teamMessage ? "i" : "h";

    auto deadChat = world.cvars.find(std::string_view("g_deadChat"));
    // A playing sender reaches everyone. A sender who is not playing reaches only recipients who
    // are not playing, unless g_deadChat is a nonzero number.
    const bool hearAll = playing || (deadChat != world.cvars.end() && textToInt(deadChat->second) != 0);
    for (size_t i = 0; i < mp.clients.size(); ++i) {
        const MpClient& to = mp.clients[i];
        if (to.state != 2 || !to.player) continue;
        if (teamMessage && mpTeamOf(world, to.player) != team) continue;
        if (!hearAll && isPlaying(*to.player)) continue;
        const int32_t recipient = static_cast<int32_t>(i);
        // Each recipient's line is queued, tagged "i" for team and "h" for all; the local client's
        // line also goes to the outbox.
        mp.chatLines.emplace_back(recipient, kind + std::string(" ") + message);
        if (recipient == mp.localClient) world.outbox.localChat.emplace_back(kind, message);
    }
}

void MpChatBuffer::add(std::string_view text, int64_t time, int32_t height, int64_t holdTime) {
    // A height or hold time below 1 empties the buffer and stores nothing.
    if (height < 1 || holdTime < 1) {
        head = tail = 0;
        return;
    }
    const size_t n = std::min(static_cast<size_t>(height), kRingSize);
    std::string* line = &lines[static_cast<size_t>(head) % n];
    line->clear();
    int32_t col = 0;
    size_t blankLength = std::string::npos;  // line length before the last blank
    size_t blankAt = 0;                      // its place in the text
    char colour = '7';
    size_t i = 0;
    while (i < text.size()) {
        // At 90 columns the line breaks at its last blank when there is one: the line is cut back
        // there and the text resumes after that blank. Otherwise it breaks mid-word. Each new line
        // starts with the colour in force, so text after "^3" continues in colour 3.
        if (col >= kWrapColumn) {
            if (blankLength != std::string::npos) {
                line->resize(blankLength);
                i = blankAt + 1;
            }
            times[static_cast<size_t>(head) % n] = time;
            ++head;
            line = &lines[static_cast<size_t>(head) % n];
            *line = std::string("^") + colour;
            if (i >= text.size()) break;
            col = 0;
            blankLength = std::string::npos;
            continue;
        }
        const char c = text[i];
        if (c == ' ') {
            blankLength = line->size();
            blankAt = i;
        } else if (isColourCode(text, i)) {
            *line += text.substr(i, 2);
            colour = text[i + 1];
            i += 2;
            continue;
        }
        *line += c;
        ++col;
        ++i;
    }
    times[static_cast<size_t>(head) % n] = time;
    ++head;
    if (head - tail > static_cast<int32_t>(n)) tail = head - static_cast<int32_t>(n);
}

std::vector<MpChatBuffer::Line> MpChatBuffer::frame(int64_t now, int32_t height, int64_t holdTime) {
    std::vector<Line> out;
    if (height < 1 || tail == head) return out;
    const size_t n = std::min(static_cast<size_t>(height), kRingSize);
    // At most the oldest line expires per call; the others fade out through alpha and are skipped
    // once it reaches 0.
    if (now - times[static_cast<size_t>(tail) % n] > holdTime) ++tail;
    for (int32_t i = head - 1; i >= tail; --i) {
        const size_t at = static_cast<size_t>(i) % n;
        const int64_t left = holdTime - (now - times[at]);
        // For example, 100 ms left gives alpha 0.5, and 0 ms or less hides the line.
        const float alpha = left > kFadeMs ? 1.0f : static_cast<float>(left) * 0.005f;
        if (alpha <= 0.0f) continue;
        const std::string& text = lines[at];
        // A line starting with a colour code reports its digit, 3 for "^3"; other lines report -1.
        const int32_t colour = text.size() >= 2 && isColourCode(text, 0) ? text[1] - '0' : -1;
        out.push_back(Line{text, alpha, colour});
    }
    return out;
}

void registerChatBuiltins(World& world) { registerRows(world, kChatRows); }

}  // namespace tlm::game
