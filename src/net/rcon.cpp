// The remote console: password check, per-sender guard and lock-out, and the replies.

#include "net/server_console.hpp"

#include "net/tokenizer.hpp"
#include "util/private_setting.hpp"

#include <algorithm>
#include <cstdio>

namespace tlm::net {

namespace {

// Caps on the rebuilt command's length, on the text of each reply after its "print" header, and on
// the part of a raw request that is read.
constexpr size_t kMaxCommand = 1024;
constexpr size_t kReplyPiece = 1200;
constexpr size_t kMaxRequestLine = 1023;

// Takes as long for every given text of the same secret length.
bool sameSecret(std::string_view given, std::string_view secret) {
    // Every byte of the secret is compared whatever the given text holds: a different length
    // already marks a mismatch, and positions past the given text compare against 0.
    unsigned diff = given.size() != secret.size() ? 1u : 0u;
    for (size_t i = 0; i < secret.size(); ++i) {
        const auto g = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        diff |= g ^ static_cast<unsigned char>(secret[i]);
    }
    return diff == 0;
}

// Quotes and control bytes cannot be carried inside a quoted console word.
std::string cleanToken(std::string_view token) {
    std::string out;
    for (char c : token) {
        const auto b = static_cast<unsigned char>(c);
        if (c != '"' && b >= 0x20 && b != 0x7F) out.push_back(c);
    }
    return out;
}

bool needsQuotes(std::string_view token) {
    return token.empty() || std::any_of(token.begin(), token.end(), [](char c) {
               return c == ';' || static_cast<unsigned char>(c) <= 32;
           });
}

// The command from the third word on, each word quoted where it could split the line.
std::string rebuildCommand(const std::vector<std::string>& tokens) {
    std::string command;
    for (size_t i = 2; i < tokens.size(); ++i) {
        const std::string word = cleanToken(tokens[i]);
        if (i > 2) command.push_back(' ');
        command += needsQuotes(word) ? "\"" + word + "\"" : word;
        // Once the text passes kMaxCommand it is cut to exactly that length and the remaining
        // words are dropped.
        if (command.size() > kMaxCommand) {
            command.resize(kMaxCommand);
            break;
        }
    }
    return command;
}

// The request as standard output shows it: the password, and anything after a word naming
// a password, become "***".
std::string shownRequest(const std::vector<std::string>& tokens) {
    if (tokens.empty()) return {};
    // Index 0 is the command word and index 1 the password; for "rcon pw set name v", if
    // privateSetting rejects "set" and accepts "name", the line shown is "rcon *** set name ***".
    std::string shown = cleanToken(tokens[0]);
    if (tokens.size() > 1) shown += " ***";
    for (size_t i = 2; i < tokens.size(); ++i) {
        const std::string word = cleanToken(tokens[i]);
        shown += " " + word;
        if (util::privateSetting(word)) {
            if (i + 1 < tokens.size()) shown += " ***";
            break;
        }
    }
    return shown;
}

}  // namespace

std::string senderIp(std::string_view sender) {
    const size_t colon = sender.rfind(':');
    return std::string(colon == std::string_view::npos ? sender : sender.substr(0, colon));
}

std::optional<std::string> rconRequestText(std::string_view raw) {
    // find gives npos when the byte is absent, which the minimum passes over; the line stops at
    // the first newline or NUL, or after 1023 bytes.
    const size_t end = std::min({raw.find('\n'), raw.find('\0'), kMaxRequestLine, raw.size()});
    std::string line(raw.substr(0, end));
    const std::vector<std::string> tokens = tokenize(line);
    if (tokens.empty() || tokens[0] != "rcon") return std::nullopt;
    return line;
}

bool ServerConsole::rconAllowed(const std::string& ip, int64_t now) {
    auto it = rconSenders.find(ip);
    if (it == rconSenders.end()) {
        // With no sender slots every request is refused; with all slots taken, the sender heard
        // from or locked longest ago is evicted to make room.
        if (rconLimits.senderSlots == 0) return false;
        if (rconSenders.size() >= rconLimits.senderSlots) {
            const auto lastHeard = [](const auto& entry) { return std::max(entry.second.lastTime, entry.second.lockedUntil); };
            rconSenders.erase(std::min_element(rconSenders.begin(), rconSenders.end(),
                                               [&](const auto& a, const auto& b) { return lastHeard(a) < lastHeard(b); }));
        }
        RconSender fresh;
        // Backdating lastTime by guardMs lets a new sender's first request pass the guard check
        // below.
        fresh.lastTime = now - rconLimits.guardMs;
        it = rconSenders.emplace(ip, fresh).first;
    }
    RconSender& sender = it->second;
    if (now < sender.lockedUntil || now - sender.lastTime < rconLimits.guardMs) return false;
    // lastTime moves only on an accepted request, so refused requests do not extend the wait.
    sender.lastTime = now;
    return true;
}

void ServerConsole::rconBadPassword(const std::string& ip, int64_t now) {
    const auto it = rconSenders.find(ip);
    if (it == rconSenders.end()) return;
    std::vector<int64_t>& times = it->second.badTimes;
    // Only failures within badWindowMs count: with badLimit 3, a third failure inside the window
    // locks the sender for lockMs and restarts the count.
    times.erase(std::remove_if(times.begin(), times.end(), [&](int64_t t) { return now - t >= rconLimits.badWindowMs; }),
                times.end());
    times.push_back(now);
    if (int64_t(times.size()) >= rconLimits.badLimit) {
        it->second.lockedUntil = now + rconLimits.lockMs;
        times.clear();
    }
}

std::optional<std::vector<std::string>> ServerConsole::rcon(std::string_view request, const std::string& sender,
                                                            int64_t now) {
    const std::string ip = senderIp(sender);
    // A refused sender gets no reply and nothing is logged.
    if (!rconAllowed(ip, now)) return std::nullopt;
    rconSeen = true;
    lastRconTime = now;

    const std::vector<std::string> tokens = tokenize(request);
    const std::string given = tokens.size() > 1 ? tokens[1] : std::string();
    const std::string password = cvar("rcon_password");
    const bool good = !password.empty() && sameSecret(given, password);
    // An empty password only gets the login hint and never counts toward a lock-out; nothing
    // counts while the server has no password.
    if (!good && !password.empty() && !given.empty()) rconBadPassword(ip, now);

    const std::string line =
        (good ? "Rcon from " : "Bad rcon from ") + cleanToken(sender) + ":\n" + shownRequest(tokens) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);

    std::string buffer;
    if (password.empty()) {
        buffer = "The server must set 'rcon_password' for clients to use 'rcon'.\n";
    } else if (good) {
        buffer = capture(rebuildCommand(tokens));
    } else if (!given.empty()) {
        buffer = "Invalid password.\n";
    } else {
        buffer = "You must log in with 'rcon login <password>' before using 'rcon'.\n";
    }

    std::vector<std::string> replies;
    // 2500 bytes give pieces of 1200, 1200 and 100, each after "print\n"; an empty buffer still
    // yields one bare "print\n".
    for (size_t pos = 0; pos < buffer.size(); pos += kReplyPiece) {
        replies.push_back("print\n" + buffer.substr(pos, kReplyPiece));
    }
    if (replies.empty()) replies.emplace_back("print\n");
    return replies;
}

}  // namespace tlm::net
