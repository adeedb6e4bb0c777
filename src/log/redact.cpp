/*
 * Masks private details in a log line: the home folder becomes "~", chat texts and command
 * arguments become a character count, rcon and password values become "***", and public IPv4
 * addresses keep only their first two parts. Redactor::apply runs the steps in a fixed order. The
 * three line forms that become a count return at once; the rest rewrite the text in place, and
 * address masking builds a new string last.
 */
#include "log/redact.hpp"

#include "util/ascii.hpp"

#include <cstdlib>
#include <optional>

namespace tlm::log {
namespace {

constexpr std::size_t npos = std::string::npos;

// ASCII letters, digits and underscore; these mark word bounds for home paths and password keys.
bool isNameChar(char c) {
    return util::isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// chars(5, "[chat] (", "") gives "[chat] (5 chars)".
std::string chars(std::size_t count, std::string_view before, std::string_view after) {
    std::string out(before);
    out += std::to_string(count);
    out += " chars)";
    out += after;
    return out;
}

// Replaces the value at `pos` by "***" and returns the position after the replacement.
std::size_t maskToken(std::string& text, std::size_t pos) {
    // A quoted value keeps its quotes and the return points at the closing quote; "" is left
    // unchanged. An unquoted value ends at a space, tab, quote or backslash, and when it is empty
    // pos comes back unchanged.
    if (pos >= text.size()) return pos;
    if (text[pos] == '"') {
        std::size_t end = text.find('"', pos + 1);
        if (end == npos) end = text.size();
        if (end == pos + 1) return pos + 1;
        text.replace(pos + 1, end - pos - 1, "***");
        return pos + 4;
    }
    std::size_t end = text.find_first_of(" \t\"\\", pos);
    if (end == npos) end = text.size();
    if (end == pos) return pos;
    text.replace(pos, end - pos, "***");
    return pos + 3;
}

// Masks every token from `pos` to the end of the line, keeping the separators.
void maskRest(std::string& text, std::size_t pos) {
    // Spaces, tabs and '=' are kept; when maskToken makes no progress, as at a backslash, the scan
    // steps one character to avoid looping.
    while (pos < text.size()) {
        pos = text.find_first_not_of(" \t=", pos);
        if (pos == npos) return;
        bool quoted = text[pos] == '"';
        std::size_t next = maskToken(text, pos);
        if (quoted && next < text.size() && text[next] == '"') ++next;  // the closing quote
        pos = next > pos ? next : pos + 1;
    }
}

// Homes shorter than two characters, such as "" or "/", are ignored. A match followed by a name
// character is skipped, so home "/home/u" leaves "/home/u2" alone; the next search starts past the
// "~".
void maskHome(std::string& text, const std::string& home) {
    if (home.size() < 2) return;
    for (std::size_t p = text.find(home); p != npos; p = text.find(home, p + 1)) {
        std::size_t after = p + home.size();
        if (after < text.size() && isNameChar(text[after])) continue;
        text.replace(p, home.size(), 1, '~');
    }
}

// "[chat] P1: hello" becomes "[chat] P1: (5 chars)"; without a ": " the whole text after "[chat] "
// is counted.
std::optional<std::string> chatPrint(const std::string& text) {
    if (!startsWith(text, "[chat] ")) return std::nullopt;
    std::size_t p = text.size() >= 9 ? text.find(": ", 7) : npos;
    if (p != npos) return chars(text.size() - p - 2, text.substr(0, p) + ": (", "");
    return chars(text.size() - 7, "[chat] (", "");
}

// The id between "client " and " command: " must be one or more digits. "client 3 command: say hi
// there" becomes "client 3 command: say (8 chars)"; a command with no space after it is returned
// unchanged.
std::optional<std::string> clientCommand(const std::string& text) {
    if (!startsWith(text, "client ") || text.size() < 10) return std::nullopt;
    std::size_t p = text.find(" command: ");
    if (p == npos || p < 8) return std::nullopt;
    for (std::size_t i = 7; i < p; ++i) {
        if (!util::isAsciiDigit(text[i])) return std::nullopt;
    }
    std::size_t b = text.find(' ', p + 10);
    if (b == npos) return text;
    return chars(text.size() - b - 1, text.substr(0, b) + " (", "");
}

// `i "abcd"` becomes `i "(4 chars)"`: the count leaves out the closing quote when there is one.
std::optional<std::string> chatServerCommand(const std::string& text) {
    if (text.size() < 3 || (text[0] != 'h' && text[0] != 'i') || text[1] != ' ' || text[2] != '"') {
        return std::nullopt;
    }
    std::size_t n = text.size() - 3;
    if (text.size() > 3 && text.back() == '"') --n;
    return chars(n, text.substr(0, 3) + "(", "\"");
}

// Characters that may come right before "rcon", so that a word merely ending in "rcon" is not
// treated as the command.
bool rconBoundary(char c) {
    return c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '+' || c == ']' || c == '\xFF';
}

// The token at `pos` as maskToken sees it: the text inside its quotes, or up to the next separator.
std::string_view tokenAt(std::string_view text, std::size_t pos) {
    // Reads the same extent maskToken would replace without changing the text.
    if (pos < text.size() && text[pos] == '"') {
        std::size_t end = text.find('"', pos + 1);
        return text.substr(pos + 1, end == npos ? npos : end - pos - 1);
    }
    std::size_t end = text.find_first_of(" \t\"\\", pos);
    return text.substr(pos, end == npos ? npos : end - pos);
}

// "rcon <password> ..." and "rcon login <password>", in any letter case.
void maskRcon(std::string& text) {
    // Masking keeps the word "rcon" in place, so positions found in the folded copy stay valid.
    std::string folded = util::asciiLower(text);
    // "rcon secret status" becomes "rcon *** status", and "rcon login pw" becomes "rcon *** ***",
    // since the word login and everything after it are masked.
    for (std::size_t r = folded.find("rcon "); r != npos; r = folded.find("rcon ", r + 1)) {
        if (r != 0 && !rconBoundary(text[r - 1])) continue;
        std::size_t v = text.find_first_not_of(' ', r + 5);
        if (v == npos) continue;
        // A value starting with "from", in any case, is left alone.
        if (util::equalsIgnoreAsciiCase(std::string_view(text).substr(v, 4), "from")) continue;
        bool login = util::equalsIgnoreAsciiCase(tokenAt(text, v), "login");
        std::size_t next = maskToken(text, v);
        if (login) {
            if (text[v] == '"' && next < text.size() && text[next] == '"') ++next;  // the closing quote
            maskRest(text, next);
        }
        // Masking changes the text's length, so the folded copy is rebuilt before the next search.
        folded = util::asciiLower(text);
    }
}

// Keys whose values are secrets whatever the separator, also without an underscore.
bool passwordKey(std::string_view word) {
    // Whole words only, in any letter case, so "mypassword" doesn't match here.
    constexpr std::string_view kKeys[] = {"rcon_password", "rconpassword", "g_password",
                                          "sv_privatepassword", "password"};
    for (std::string_view key : kKeys) {
        if (util::equalsIgnoreAsciiCase(word, key)) return true;
    }
    return false;
}

bool isValueSeparator(char c) { return c == '\t' || c == ' ' || c == ':' || c == '='; }

// Finds "password" in any case and widens it to the whole name-character word. That word qualifies
// when it starts the line followed by two spaces, sits between backslashes, is followed by '=',
// contains an underscore or is a listed key, so "g_password x" is masked but "Passwords: x" is
// not.
void maskPasswords(std::string& text) {
    constexpr std::string_view kWord = "password";
    std::size_t pos = 0;
    while (text.size() >= kWord.size() && pos <= text.size() - kWord.size()) {
        if (!util::equalsIgnoreAsciiCase(std::string_view(text).substr(pos, kWord.size()), kWord)) {
            ++pos;
            continue;
        }
        std::size_t s = pos;
        std::size_t e = pos + kWord.size();
        while (s > 0 && isNameChar(text[s - 1])) --s;
        while (e < text.size() && isNameChar(text[e])) ++e;
        std::string_view word = std::string_view(text).substr(s, e - s);

        bool atStartPadded = s == 0 && e + 1 < text.size() && text[e] == ' ' && text[e + 1] == ' ';
        bool backslashed = s > 0 && text[s - 1] == '\\' && e < text.size() && text[e] == '\\';
        bool assigned = e < text.size() && text[e] == '=';
        bool underscored = word.find('_') != std::string_view::npos;
        if (!(atStartPadded || backslashed || assigned || underscored || passwordKey(word))) {
            pos = e;
            continue;
        }
        // For "\g_password\abc\" the value after the closing backslash becomes "***", and
        // maskToken stops at the next backslash.
        if (backslashed) {
            maskToken(text, e + 1);
            pos = e;
            continue;
        }
        std::size_t v = e;
        // For a quoted key such as "password" "x", the value search starts after the key's closing
        // quote.
        if (e < text.size() && text[e] == '"' && s > 0 && text[s - 1] == '"') v = e + 1;
        if (v >= text.size() || !isValueSeparator(text[v])) {
            pos = e;
            continue;
        }
        while (v < text.size() && isValueSeparator(text[v])) ++v;
        // "password is: abc" skips the word "is:" and masks "abc".
        if (startsWith(std::string_view(text).substr(v), "is:")) {
            v += 3;
            while (v < text.size() && isValueSeparator(text[v])) ++v;
        }
        pos = maskToken(text, v);
    }
}

// Reads one address part of 1 to 3 digits and at most 255.
std::optional<int> addressPart(std::string_view text, std::size_t& pos) {
    // Reads at most three digits: "256" is refused, and "1234" stops after "123" so that
    // readAddress rejects the trailing digit.
    std::size_t start = pos;
    int value = 0;
    while (pos < text.size() && pos - start < 3 && util::isAsciiDigit(text[pos])) value = value * 10 + (text[pos++] - '0');
    if (pos == start || value > 255) return std::nullopt;
    return value;
}

std::optional<std::size_t> readAddress(std::string_view text, std::size_t pos, int& a, int& b) {
    int parts[4];
    for (int i = 0; i < 4; ++i) {
        std::optional<int> part = addressPart(text, pos);
        if (!part) return std::nullopt;
        parts[i] = *part;
        if (i < 3) {
            // Each of the first three parts needs a dot with at least one character after it.
            if (pos + 1 >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
    }
    if (pos < text.size() && util::isAsciiDigit(text[pos])) return std::nullopt;
    // A fifth dotted number, as in "1.2.3.4.5", rejects the match; a dot then a non-digit, as at
    // the end of a sentence, is allowed.
    if (pos + 1 < text.size() && text[pos] == '.' && util::isAsciiDigit(text[pos + 1])) return std::nullopt;
    a = parts[0];
    b = parts[1];
    return pos;
}

// Keeps 0/8, 10/8, 127/8, 172.16 to 172.31, 192.168 and 169.254 addresses whole.
bool privateAddress(int a, int b) {
    return a == 0 || a == 10 || a == 127 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) ||
           (a == 169 && b == 254);
}

std::string maskAddresses(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // An address may start only at a digit not preceded by a digit or dot, so no match begins
        // inside a longer number.
        if ((i != 0 && (util::isAsciiDigit(text[i - 1]) || text[i - 1] == '.')) || !util::isAsciiDigit(c)) {
            out += c;
            ++i;
            continue;
        }
        int a = 0, b = 0;
        std::optional<std::size_t> end = readAddress(text, i, a, b);
        if (!end) {
            // On failure the whole run of digits and dots is copied, so no address is sought
            // inside "1.2.3.4.5".
            std::size_t run = text.find_first_not_of("0123456789.", i);
            if (run == npos) run = text.size();
            out.append(text, i, run - i);
            i = run;
            continue;
        }
        if (privateAddress(a, b)) {
            out.append(text, i, *end - i);
        } else {
            out += std::to_string(a) + "." + std::to_string(b) + ".x.x";
        }
        i = *end;
    }
    return out;
}

}  // namespace

Redactor Redactor::fromEnvironment() {
    const char* home = std::getenv("HOME");
    // With HOME unset the home is empty, which maskHome ignores.
    return Redactor(home != nullptr ? home : "");
}

// The home is masked first, so even the count-only forms never show it; rcon masking runs before
// password masking, and addresses are masked last on the rewritten text.
std::string Redactor::apply(std::string_view line) const {
    std::string text(line);
    maskHome(text, home_);
    if (auto chat = chatPrint(text)) return *chat;
    if (auto command = clientCommand(text)) return *command;
    if (auto chat = chatServerCommand(text)) return *chat;
    maskRcon(text);
    maskPasswords(text);
    return maskAddresses(text);
}

}  // namespace tlm::log
