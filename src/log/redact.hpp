#pragma once

#include <string>
#include <string_view>

namespace tlm::log {

// Masks private text in one log line: the home folder, chat and command bodies,
// remote-console and password values, and public IPv4 addresses.
class Redactor {
public:
    Redactor() = default;
    explicit Redactor(std::string home) : home_(std::move(home)) {}

    // A redactor for the current $HOME (empty when unset).
    static Redactor fromEnvironment();

    // The masked copy of one line (without its line end). Safe on any thread.
    std::string apply(std::string_view line) const;

    const std::string& home() const { return home_; }

private:
    std::string home_;
};

}  // namespace tlm::log
