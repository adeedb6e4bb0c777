/*
 * Turns the program's argument list into a ClientOptions record. chooseMode picks the mode from
 * the first argument alone. parseClientOptions walks the list once and hands each argument to
 * readOption, which takes any value through readOptionValue and converts it with the strict number
 * readers; an argument readOption does not know becomes a positional one. Any exception thrown on
 * the way becomes exit code 2 with an "error: " message. After the loop the derived fields are
 * filled and the positional count is checked against the usage text.
 */
#include "client/start/client_options.hpp"

#include "client/state/client_options_state.hpp"
#include "game/world/map_keys.hpp"
#include "util/ascii.hpp"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace tlm::client {

namespace {

using Args = std::vector<std::string>;

// Where the number's digits start, past leading blanks and one sign.
size_t numberStart(std::string_view text) {
    // For "  -12" the blanks and the sign are skipped, giving 3.
    size_t at = 0;
    while (at < text.size() && util::isAsciiSpace(text[at])) ++at;
    // Only one sign is skipped, so in "+-5" the digits seem to start at '-', and strictInt then
    // finds no digit there.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    return at;
}

// The float at the start of the text in any locale; invalid_argument without one,
// out_of_range for a number too large for a float.
float strictFloat(std::string_view text) {
    // No number at the start, as in "abc" or "", throws before any conversion is tried.
    if (util::floatTextLength(text) == 0) throw std::invalid_argument("stof");
    const float value = util::textToFloat(text);
    const size_t at = numberStart(text);
    // An infinite result is kept only when the text itself spells an infinity after the sign.
    // Otherwise infinity means the value overflowed, as "1e99" does, and that throws out_of_range.
    const bool infinityWritten = at < text.size() && (text[at] == 'i' || text[at] == 'I');
    if (std::isinf(value) && !infinityWritten) throw std::out_of_range("stof");
    return value;
}

// The whole number at the start of the text; invalid_argument without digits, out_of_range
// beyond 32 bits.
int strictInt(std::string_view text) {
    const size_t at = numberStart(text);
    // A digit must follow the optional sign directly, so "-", " x" and "" all throw
    // invalid_argument.
    if (at >= text.size() || !util::isAsciiDigit(text[at])) throw std::invalid_argument("stoi");
    const int32_t value = util::textToInt(text);
    // A value strictly inside the range cannot be a saturated one, so it is returned at once.
    if (value != INT32_MAX && value != INT32_MIN) return value;
    // textToInt saturates: only the digits of the range's ends themselves are in range.
    size_t first = at;
    while (first + 1 < text.size() && text[first] == '0' && util::isAsciiDigit(text[first + 1])) ++first;
    size_t end = first;
    while (end < text.size() && util::isAsciiDigit(text[end])) ++end;
    if (text.substr(first, end - first) != (value == INT32_MAX ? "2147483647" : "2147483648"))
        throw std::out_of_range("stoi");
    return value;
}

// At least `count` floats of the option's value; more are ignored.
std::vector<float> floatsOf(const Args& args, size_t& i, size_t count) {
    // The option name is bound before readOptionValue moves i, so the error names the option and
    // not its value.
    const std::string& option = args[i];
    std::vector<float> values = parseFloats(readOptionValue(args, i));
    // "--pos 1,2" throws "--pos needs 3 comma-separated numbers". An empty value gives no floats
    // at all and fails here too.
    if (values.size() < count)
        throw std::invalid_argument(option + " needs " + std::to_string(count) + " comma-separated numbers");
    return values;
}

// Only the start of the value is converted; the two lines differ only in the number reader used.
float floatOf(const Args& args, size_t& i) { return strictFloat(readOptionValue(args, i)); }
int intOf(const Args& args, size_t& i) { return strictInt(readOptionValue(args, i)); }

// The unsigned decimal number at the start of the text.
int sizeNumber(std::string_view text) {
    // No blanks or sign are allowed: the first character must be a digit.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        throw std::invalid_argument("--size needs WIDTHxHEIGHT");
    long long value = 0;
    for (size_t i = 0; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // The total grows in a long long and is checked after every digit, so a long run of digits
        // throws before it can overflow.
        if (value > INT_MAX) throw std::out_of_range("--size value out of range");
    }
    return static_cast<int>(value);
}

// Width parsing stops at the first non-digit. "800x600" gives 800 by 600, "800" alone gives 800 by
// 800, and "800x" throws because the text after 'x' is empty.
void readSize(ClientOptions& o, const std::string& value) {
    o.width = sizeNumber(value);
    const size_t x = value.find('x');
    o.height = x == std::string::npos ? o.width : sizeNumber(std::string_view(value).substr(x + 1));
}

// Any other stance, a misspelt one included, gives the standing height 60 without an error.
float eyeHeightOf(const std::string& stance) {
    if (stance == "prone") return 11;
    if (stance == "crouch") return 40;
    return 60;
}

// "name" gives name=1, "a=b=c" splits at the first '=' into "a" and "b=c", and "a=" gives an empty
// value.
std::pair<std::string, std::string> settingPairOf(const std::string& text) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return {text, "1"};
    return {text.substr(0, eq), text.substr(eq + 1)};
}

// Reads one option at args[i] (advancing i past its value); false when it is none.
bool readOption(const Args& args, size_t& i, ClientOptions& o) {
    // Each branch that takes a value advances i through readOptionValue, so the caller's ++i moves
    // past that value. Flag options leave i alone.
    const std::string& a = args[i];
    if (a == "--pos") {
        const auto v = floatsOf(args, i, 3);
        o.viewPos = {v[0], v[1], v[2]};
        o.viewPosSet = true;
    } else if (a == "--yaw") {
        o.viewYaw = floatOf(args, i);
        o.viewYawSet = true;
    } else if (a == "--pitch") {
        o.viewPitch = floatOf(args, i);
        o.viewPitchSet = true;
    } else if (a == "--size") {
        readSize(o, readOptionValue(args, i));
    } else if (a == "--shot") {
        o.shotPath = readOptionValue(args, i);
    } else if (a == "--lm-scale") {
        o.lightmapScale = floatOf(args, i);
    } else if (a == "--lm-weights") {
        const auto v = floatsOf(args, i, 4);
        o.lightmapWeights = {v[0], v[1], v[2], v[3]};
    } else if (a == "--walk-seconds") {
        o.walkSeconds = floatOf(args, i);
    } else if (a == "--sim-seconds") {
        o.simSeconds = floatOf(args, i);
    } else if (a == "--fire-seconds") {
        o.fireSeconds = floatOf(args, i);
    } else if (a == "--blur") {
        o.blur = floatOf(args, i);
    } else if (a == "--shoot") {
        o.shoot = intOf(args, i);
    } else if (a == "--no-audio") {
        o.audio = false;
    } else if (a == "--god") {
        o.god = true;
    } else if (a == "--demigod") {
        o.demigod = true;
    } else if (a == "--notarget") {
        o.notarget = true;
    } else if (a == "--noclip") {
        o.noclip = true;
    } else if (a == "--ufo") {
        o.ufo = true;
    } else if (a == "--stance") {
        o.eyeHeight = eyeHeightOf(readOptionValue(args, i));
    } else if (a == "--ads") {
        o.ads = true;
    } else if (a == "--use") {
        o.use = true;
    } else if (a == "--lean") {
        o.lean = floatOf(args, i);
    } else if (a == "--language") {
        o.language = readOptionValue(args, i);
    } else if (a == "--no-scripts") {
        o.scripts = false;
    } else if (a == "--menu") {
        o.menu = true;
    } else if (a == "+connect" || a == "--connect") {
        o.connectAddress = readOptionValue(args, i);
    } else if (a == "--no-intro") {
        o.noIntro = true;
    } else if (a == "--spawn-all") {
        o.spawnAll = true;
    } else if (a == "--cvar") {
        // Each --cvar appends, so repeats and duplicate names are all kept in command-line order.
        o.settingPairs.push_back(settingPairOf(readOptionValue(args, i)));
    } else if (a == "--ride") {
        const auto v = floatsOf(args, i, 2);
        o.ride = {v[0], v[1]};
        o.rideSet = true;
    } else if (a == "--ride-after") {
        o.rideAfter = floatOf(args, i);
    } else if (a == "--ride-fire") {
        o.rideFire = true;
    } else if (a == "--follow-vehicle") {
        o.followVehicle = intOf(args, i);
    } else if (a == "--follow-dist") {
        o.followDist = floatOf(args, i);
    } else if (a == "--follow-pitch") {
        o.followPitch = floatOf(args, i);
    } else if (a == "--follow-yaw") {
        o.followYaw = floatOf(args, i);
    } else if (a == "--force-turret") {
        const auto v = floatsOf(args, i, 2);
        o.forceTurret = {v[0], v[1]};
        o.forceTurretSet = true;
    } else if (a == "--force-jolt") {
        const auto v = floatsOf(args, i, 2);
        o.forceJolt = {v[0], v[1]};
        o.forceJoltSet = true;
    } else {
        // Unknown arguments, unknown "--" options included, are not errors here; the caller keeps
        // them as positional arguments.
        return false;
    }
    return true;
}

}  // namespace

ClientMode chooseMode(const Args& args) {
    // An empty list and a lone "-psn_" argument both start the game without options. "-psn_" in
    // any other place, or next to other arguments, is treated as an ordinary argument.
    if (args.empty()) return ClientMode::GameWithoutOptions;
    if (args.size() == 1 && args[0].starts_with("-psn_")) return ClientMode::GameWithoutOptions;
    if (args[0].starts_with("--")) return ClientMode::GameWithOptions;
    // Anything else, single-dash options included, is the viewer: for example {"main", "mp_x"}.
    return ClientMode::Viewer;
}

std::string readOptionValue(const Args& args, size_t& index) {
    // When the option is the last argument this throws, and parseClientOptions turns the throw
    // into exit 2.
    if (index + 1 >= args.size()) throw std::runtime_error("missing value for " + args.at(index));
    ++index;
    return args[index];
}

std::vector<float> parseFloats(const std::string& text) {
    std::vector<float> values;
    std::istringstream in(text);
    std::string piece;
    while (std::getline(in, piece, ',')) values.push_back(strictFloat(piece));
    return values;
}

std::optional<OptionsExit> parseClientOptions(const Args& args, ClientOptions& options) {
    // Missing values and failed conversions all throw out of the loop and are caught here. For
    // example "--yaw abc" ends with code 2 and "error: stof".
    try {
        for (size_t i = 0; i < args.size(); ++i)
            if (!readOption(args, i, options)) options.positional.push_back(args[i]);
    } catch (const std::exception& e) {
        return OptionsExit{2, std::string("error: ") + e.what() + "\n"};
    }
    // Simulated seconds become frames at 20 per second: 2.5 seconds give 50.
    options.simFrames = game::clampToInt32(options.simSeconds * 20);
    // Ride inputs are scaled by 127, so 1 becomes 127.
    options.rideMove = {game::clampToInt32(options.ride[0] * 127), game::clampToInt32(options.ride[1] * 127)};
    size_t needed = 2;
    // A main folder and a map name are needed, but the menus or an address to connect to need only
    // the main folder.
    if (options.menu || !options.connectAddress.empty()) needed = 1;
    if (options.positional.size() < needed) return OptionsExit{2, usageText()};
    return std::nullopt;
}

const std::string& usageText() {
    // Built once on the first call; the returned reference stays valid for the rest of the run.
    static const std::string text =
        "usage: tlmview <main-dir> <map-name> [--shot out.png] [--pos x,y,z] [--yaw d] [--pitch d] [--size WxH]\n";
    return text;
}

}  // namespace tlm::client
