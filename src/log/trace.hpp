#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::log {

// The in-memory recorder of trace lines: 8 MiB, allocated at the first trace. Byte k of the
// recorded stream lives at k modulo capacity. Never freed; the fatal handler reads it as it is.
struct TraceRing {
    char* buffer = nullptr;
    std::uint64_t capacity = 0;
    std::atomic<std::uint64_t> written{0};
    std::mutex lock;
};

inline constexpr std::uint64_t kTraceRingBytes = 8388608;

// The trace switches that tracing code reads from the environment, in test order.
inline constexpr const char* kTraceSwitches[] = {
    "TLM_FRAME_TRACE",   "TLM_PRED_TRACE",  "TLM_NET_TRACE",   "TLM_KILLCAM_TRACE", "TLM_SOUND_LOG",
    "TLM_BOB_TRACE",     "TLM_STANCE_TRACE", "TLM_DAMAGE_TRACE", "TLM_HINT_LOG",     "TLM_START_TRACE",
    "TLM_VM_TRACE",      "TLM_RIDE_TRACE",  "TLM_REMOTE_TRACE", "TLM_WEAPON_TRACE", "TLM_SOAK_SHOTTRACE",
};

// Records one trace line in the ring and shows the text on the terminal (never in the log).
void trace(const char* category, std::string_view text, std::FILE* stream);
// printf-style trace on standard output.
void tracef(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Collects a trace line with stream insertion and records it on destruction.
class Trace {
public:
    explicit Trace(const char* category, std::FILE* stream = stdout) : category_(category), stream_(stream) {}
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    template <typename T>
    Trace& operator<<(const T& value) {
        text_ << value;
        return *this;
    }

private:
    const char* category_;
    std::FILE* stream_;
    std::ostringstream text_;
};

// The ring's bytes, oldest first.
std::string ringContents();
// Whether the ring has ever received a line.
bool traceRingUsed();
// The ring, or null before the first trace; for the fatal handler.
TraceRing* traceRingIfCreated();

// Writes the last 60 s of the ring beside the session log; returns the file's path or "".
// Reasons other than "command" need a running capture and pass the throttle (10 s, 20 dumps).
std::string dumpTrace(std::string_view reason);

// The value of the first "trace=" line of a settings file, or "".
std::string traceLineOf(const std::filesystem::path& settingsFile);
// Applies trace switch words ("NAME" or "NAME=value", "#" comments) to the environment
// without overwriting it; one message per word. Stores the number applied in *countOut.
std::vector<std::string> applyTraceSwitches(std::string_view text, int* countOut);
bool tracesSwitchedOn();

// Replaces the ring by an empty one of `size` bytes and resets the dump throttle.
void resetRingForTest(std::size_t size);

}  // namespace tlm::log
