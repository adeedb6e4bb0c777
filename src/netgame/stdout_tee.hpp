#pragma once

// Copies everything the process writes to standard output into a pending text while still
// passing it on, for the dedicated console window. Works beside the log's output capture,
// whichever of the two starts or stops first.

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace tlm::netgame {

class StdoutTee {
public:
    StdoutTee() = default;
    ~StdoutTee();
    StdoutTee(const StdoutTee&) = delete;
    StdoutTee& operator=(const StdoutTee&) = delete;

    // True when capturing, also when already started. Throws std::system_error when the
    // reader thread cannot start.
    bool start();
    // Passes standard output on as before; pending text stays until taken.
    void stop();
    // The text captured since the last take.
    std::string take();

private:
    void readLoop();
    bool holdsPipe(int fd) const;

    int savedStdout = -1;  // where the captured bytes go on; -1 while stopped
    int pipeRead = -1;
    uint64_t pipeDev = 0;  // identity of the capture pipe
    uint64_t pipeIno = 0;
    std::thread reader;
    std::mutex mutex;
    std::string pending;
};

}  // namespace tlm::netgame
