/*
 * Turns the capture setting into a folder and two numbers, then picks which drawn frames become
 * numbered PNG files. The counter passed in is kept by the caller for the whole run.
 */
#include "client/view/capture.hpp"

#include "client/state/capture_state.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cstdio>

namespace tlm::client {

namespace {

// The length of the leading whole number as "%d" reads it; 0 when there is none.
size_t wholeNumberLength(std::string_view text) {
    // The length counts leading spaces and a sign too, so " -12,3" gives 4.
    size_t i = 0;
    while (i < text.size() && util::isAsciiSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > digits ? i : 0;
}

}  // namespace

// Example: "shots,3,20" gives folder "shots", every 3 and scale 20, clamped to 8. Scale is read
// only after a valid every; a value without a comma is all folder.
std::optional<CaptureRequest> parseCaptureRequest(const char* value) {
    if (!value) return std::nullopt;
    const std::string_view text(value);
    CaptureRequest request;
    const size_t comma = text.find(',');
    request.folder = std::string(text.substr(0, comma));
    if (comma != std::string_view::npos) {
        const std::string_view numbers = text.substr(comma + 1);
        const size_t everyLength = wholeNumberLength(numbers);
        if (everyLength > 0) request.every = util::textToInt(numbers);
        const std::string_view rest = numbers.substr(std::min(everyLength, numbers.size()));
        if (everyLength > 0 && !rest.empty() && rest.front() == ',' && wholeNumberLength(rest.substr(1)) > 0)
            request.scale = util::textToInt(rest.substr(1));
    }
    request.every = std::max(1, request.every);
    request.scale = std::min(std::max(1, request.scale), 8);
    return request;
}

// The counter goes up on every call, so skipped frames count too. Written files are numbered by
// counter / every after the increment. With every 3, frames 0, 3 and 6 write frame_00000,
// frame_00001 and frame_00002.
std::optional<std::string> captureFramePath(const CaptureRequest& request, uint64_t& counter) {
    const uint64_t before = counter++;
    if (before % static_cast<uint64_t>(request.every) != 0) return std::nullopt;
    char name[40];
    std::snprintf(name, sizeof name, "/frame_%05llu.png",
                  static_cast<unsigned long long>(counter / static_cast<uint64_t>(request.every)));
    return request.folder + name;
}

}  // namespace tlm::client
