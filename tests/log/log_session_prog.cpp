// Runs one session-log scenario, named by the first argument, for the log tests.
// The log folder comes from TLM_LOG_DIR; results are printed as "result: " lines.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "log/log.hpp"

namespace {

using namespace tlm::log;

// Results go to standard error as "result: key=value" lines, so standard output stays free for the
// checks on what the terminal receives; the test reads the first line with a given key.
void result(const std::string& text) { std::fprintf(stderr, "result: %s\n", text.c_str()); }

// Starts the log as "talmora" with the "Talmora-" and "tlmview-" prefixes, and passes
// TEST_TRACE_LINE as the trace line (empty when unset); the scenarios that need a running capture
// return 2 when this fails.
bool startClient(int argc, char** argv) {
    const char* traceLine = std::getenv("TEST_TRACE_LINE");
    return startProgramLog(argc, argv, "talmora", "talmora", {"Talmora-", "tlmview-"}, traceLine ? traceLine : "");
}

// Each drain ends a pump, so "hello", "oops" and the rest become separate log lines. The test
// expects the terminal to get every byte unchanged, while the log shows HOME as "~", marks "oops"
// with "!", drops the carriage return, masks the rcon word and the last two parts of the address,
// and writes the header line and the unterminated "partial" into the body.
int basic(int argc, char** argv) {
    if (!startClient(argc, argv)) return 2;
    std::printf("hello from %s\n", std::getenv("HOME"));
    drain();
    std::fprintf(stderr, "oops\n");
    drain();
    std::printf("crlf\r\nrcon secret status 8.8.8.8\n");
    headerLine("display", "1024x768");
    std::printf("partial");
    return 0;
}

int order(int argc, char** argv) {
    if (!startClient(argc, argv)) return 2;
    // Both raw writes are made while c->lock is held, so one drain sees both lines; the test
    // expects the standard-error line first.
    Capture* c = runningCapture();
    {
        std::lock_guard<std::mutex> guard(c->lock);
        (void)!write(1, "out line\n", 9);
        (void)!write(2, "err line\n", 9);
    }
    drain();
    return 0;
}

int devNull(int argc, char** argv) {
    // Standard output is pointed at /dev/null before the capture starts; the test expects the
    // printed line in the log and nothing on the terminal.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    if (!startClient(argc, argv)) return 2;
    std::printf("only in the log\n");
    return 0;
}

int events(int argc, char** argv) {
    if (!startClient(argc, argv)) return 2;
    // The test expects the first 40 "net" events to be written. The switched-off event is not
    // counted, so 5 are reported as suppressed, and that report comes just before the first "net"
    // line of the new window that setEventWindowForTest(0) opens.
    for (int i = 0; i < 45; ++i) event("net", "line " + std::to_string(i));
    setEventsEnabled(false);
    event("net", "switched off: neither written nor counted");
    setEventsEnabled(true);
    event("life", "still written");
    { Event e("ent"); }
    Event("player") << "health " << 50;
    std::printf("printed before the event\n");
    event("cfg", "after the print");
    setEventWindowForTest(0);
    event("net", "new window");
    event("net", "another window");
    return 0;
}

int eventsWithoutLog(int argc, char** argv) {
    // No log is wanted in the cases that run this, so the result shows started=0; whether the two
    // events reach standard output depends only on eventsEnabled().
    bool started = startClient(argc, argv);
    result(std::string("started=") + (started ? "1" : "0") + " events=" + (eventsEnabled() ? "1" : "0"));
    event("life", "map start");
    Event("ent") << "count " << 3;
    return 0;
}

int traces(int argc, char** argv) {
    if (!startClient(argc, argv)) return 2;
    std::printf("before traces\n");
    drain();
    // Traces go to the terminal and the ring, but not into the log. The format string reads HOME,
    // which the dump file shows as "~".
    tracef("net", "[net] hello %d at %s", 5, std::getenv("HOME"));
    Trace("snd", stderr) << "[snd] on stderr\n";
    tracef("net", "%s", "");
    tracef("net", "[net] long %s", std::string(3000, 'z').c_str());
    // The first dump is "disconnect", which needs a running capture. The "script error" dump comes
    // right after it and is expected to return an empty path, while both "command" dumps are
    // expected to be written.
    std::string automatic = dumpTrace("disconnect");
    std::string throttled = dumpTrace("script error");
    std::string first = dumpTrace("command");
    std::string second = dumpTrace("command");
    result("auto=" + automatic);
    result("throttled=" + throttled);
    result("dump1=" + first);
    result("dump2=" + second);
    return 0;
}

int ring(int, char**) {
    // A ring of size 0 records nothing. A 16-byte ring keeps the newest 16 bytes of the 101-byte
    // line, which is 15 x's and the line feed. The 100 lines of 21 bytes wrap a 100-byte ring many
    // times.
    resetRingForTest(0);
    tracef("t", "nothing is recorded");
    result("empty=" + std::to_string(ringContents().size()));
    resetRingForTest(16);
    tracef("t", "%s", std::string(100, 'x').c_str());
    result("long=" + ringContents());
    resetRingForTest(100);
    for (int i = 0; i < 100; ++i) tracef("t", "line-%03d", i);
    result("wrapped=" + ringContents());
    result("dump=" + dumpTrace("command"));
    result("auto=" + dumpTrace("disconnect"));  // no capture: automatic dumps are off
    return 0;
}

int rename(int argc, char** argv) {
    // Starts as "tlmserver" with no trace line. The "-7777" log name is created beforehand, so
    // that rename must fail. Letters, a slash and an empty suffix are expected to fail too, and
    // only "28960" is expected to succeed.
    if (!startProgramLog(argc, argv, "tlmserver", "tlmserver", {"tlmserver-"}, "")) return 2;
    result("before=" + logPath() + " " + sessionName());
    tracef("net", "[net] a trace");
    result("dump=" + dumpTrace("command"));
    std::string taken = sessionName() + "-7777.log";
    std::FILE* f = std::fopen((std::string(std::getenv("TLM_LOG_DIR")) + "/" + taken).c_str(), "w");
    std::fclose(f);
    result(std::string("taken=") + (renameSession("7777") ? "1" : "0"));
    result(std::string("letters=") + (renameSession("abc") ? "1" : "0"));
    result(std::string("slash=") + (renameSession("1/../2") ? "1" : "0"));
    result(std::string("empty=") + (renameSession("") ? "1" : "0"));
    result(std::string("port=") + (renameSession("28960") ? "1" : "0"));
    result("after=" + logPath() + " " + sessionName());
    std::printf("after the rename\n");
    return 0;
}

// Pre-creates the first `taken` main log names of this second, then starts.
int sameSecond(int argc, char** argv) {
    // TEST_TAKEN must be set. For n = 1 the name has no counter, and then "-2" up to "-taken"
    // follow, for example stem.log and stem-2.log when taken is 2.
    int taken = std::atoi(std::getenv("TEST_TAKEN"));
    std::time_t now = std::time(nullptr);
    std::string stem = sessionStem("talmora", now, "");
    for (int n = 1; n <= taken; ++n) {
        std::string name = std::string(std::getenv("TLM_LOG_DIR")) + "/" + stem +
                           (n == 1 ? std::string() : "-" + std::to_string(n)) + ".log";
        std::fclose(std::fopen(name.c_str(), "w"));
    }
    bool started = startClient(argc, argv);
    // Reports whether the clock was still in the same second, so the test can retry a run whose
    // names went stale.
    result(std::string("sameSecond=") + (std::time(nullptr) == now ? "1" : "0"));
    result(std::string("started=") + (started ? "1" : "0") + " stem=" + stem + " path=" + logPath());
    return 0;
}

int switches(int argc, char** argv) {
    bool started = startClient(argc, argv);
    // Reports the environment after start, showing which switches the trace line and traces.txt
    // applied.
    result(std::string("started=") + (started ? "1" : "0") + " on=" + (tracesSwitchedOn() ? "1" : "0"));
    for (const char* name : {"TLM_NET_TRACE", "TLM_VM_TRACE", "TLM_SOUND_LOG"}) {
        const char* value = std::getenv(name);
        result(std::string(name) + "=" + (value ? value : "(unset)"));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Both a missing scenario and an unknown scenario exit with 64, which the tests never expect;
    // a failed start exits with 2.
    if (argc < 2) return 64;
    std::string scenario = argv[1];
    if (scenario == "basic") return basic(argc, argv);
    if (scenario == "order") return order(argc, argv);
    if (scenario == "devnull") return devNull(argc, argv);
    if (scenario == "events") return events(argc, argv);
    if (scenario == "events-without-log") return eventsWithoutLog(argc, argv);
    if (scenario == "traces") return traces(argc, argv);
    if (scenario == "ring") return ring(argc, argv);
    if (scenario == "rename") return rename(argc, argv);
    if (scenario == "same-second") return sameSecond(argc, argv);
    if (scenario == "switches") return switches(argc, argv);
    return 64;
}
