// Runs the standard output tee beside the log's output capture in the order named by the
// first argument ("alone", or "before"/"after" the capture, then "-tee-first"/"-log-first"
// for which stops first). The log goes to the folder of the second argument; what take()
// returned is written to the file of the third. Standard output gets the three payloads of
// payload() in order; a failure is reported on standard error with exit code 1.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "log/capture.hpp"
#include "netgame/stdout_tee.hpp"
#include "netgame/tee_payload.hpp"

namespace {

using tlm::test::teePayload;

void emit(const std::string& payload) {
    // Buffered and raw writes mixed, the raw part larger than a pipe holds.
    const size_t half = payload.size() / 2;
    std::fwrite(payload.data(), 1, half, stdout);
    std::fflush(stdout);
    tlm::log::writeAll(1, payload.data() + half, payload.size() - half);
}

int fail(const char* what) {
    std::fprintf(stderr, "failed: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 64;
    const std::string order = argv[1];
    const bool withLog = order != "alone";
    const bool teeFirst = order.rfind("before", 0) == 0;
    const bool teeStopsFirst = order.find("-tee-first") != std::string::npos;

    tlm::netgame::StdoutTee tee;
    tee.stop();  // nothing to stop yet
    tlm::log::CaptureOptions options;
    options.dir = argv[2];
    options.program = "tlmserver";
    options.displayName = "tee test";

    if (teeFirst || !withLog) {
        if (!tee.start()) return fail("tee start");
    }
    if (withLog && !tlm::log::startCapture(options)) return fail("log start");
    if (!tee.start()) return fail("tee start");  // already started when it went first

    emit(teePayload(0));
    if (teeStopsFirst || !withLog) {
        tee.stop();
    } else {
        tlm::log::stopCapture();
    }
    emit(teePayload(1));
    if (teeStopsFirst && withLog) {
        tlm::log::stopCapture();
    } else {
        tee.stop();
    }
    emit(teePayload(2));

    std::ofstream(argv[3], std::ios::binary) << tee.take();
    return 0;
}
