#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>

#include "log/logfiles.hpp"
#include "log/redact.hpp"

namespace tlm::log {

// The running capture of standard output and standard error into the session log.
// One per process; never freed once published. The fatal handler reads it without locks.
struct Capture {
    int logFd = -1;
    int savedOut = -1;  // duplicates of the inherited descriptors 1 and 2
    int savedErr = -1;
    int outRead = -1;   // read ends of the capture pipes, non-blocking
    int errRead = -1;
    int wakeRead = -1;  // wakes the reader at stop
    int wakeWrite = -1;
    bool echoOut = false;  // copy raw bytes to savedOut / savedErr
    bool echoErr = false;
    std::atomic<bool> outOpen{true};
    std::atomic<bool> errOpen{true};
    std::string pendingOut;
    std::string pendingErr;
    std::mutex lock;  // the capture lock
    std::thread reader;
    pthread_t readerId{};
    std::atomic<bool> readerStarted{false};
    std::atomic<bool> readerBusy{false};
    Redactor redactor;
    std::int64_t startMs = 0;
    std::uint64_t written = 0;
    std::uint64_t softCap = 0;
    std::uint64_t hardCap = 0;
    bool capped = false;
    std::string dir;
    std::string path;
    std::string stem;
    char crashTracePath[1024] = {};
    char shownPath[1024] = {};
};

// Starts capturing into a new session log; true also when a capture already runs.
bool startCapture(const CaptureOptions& options);
// Stops the capture and writes what is left; runs at exit.
void stopCapture();
// A capture runs and is not stopping.
bool captureActive();
// Writes "key: value" as a prefixed standard-output line after the output so far.
void headerLine(std::string_view key, std::string_view value);
// Flushes the standard streams and moves waiting pipe bytes into the log.
void drain();

// Monotonic milliseconds.
std::int64_t monoMs();
// "[mm:ss.mmm]"; negative counts as 0, minutes take as many digits as they need.
std::string elapsedPrefix(std::int64_t ms);
// The same into a buffer of at least 32 bytes without allocating; returns the length.
std::size_t formatElapsed(char* out, std::int64_t ms);

// The running capture (also while or after stopping), or null.
Capture* runningCapture();
// The stopping flag: set from the moment stopCapture begins.
bool captureStopping();
void setCaptureStopping(bool stopping);
// Process start in monotonic milliseconds and in wall-clock seconds.
std::int64_t processStartMs();
std::int64_t processStartTime();

// Internals of the writer; every *Locked function runs with the capture lock held.
void writeLineLocked(Capture& capture, std::string_view line, bool isErr, bool withPrefix);
void pumpLocked(Capture& capture);
void takeLinesLocked(Capture& capture, int stream, bool final);
bool keepAfterCap(std::string_view line, bool isErr);
void readerLoop(Capture& capture);
bool isDevNull(int fd);
// Fills the masked log path and the crash trace path from path, dir and stem.
void setFatalTextsLocked(Capture& capture);

// A plain descriptor write of everything: repeated after an interruption, continued after a
// short write, abandoned on any other error. Safe in a signal handler.
void writeAll(int fd, const char* data, std::size_t size);

}  // namespace tlm::log
