// Crashes in one of several ways, named by the first argument, for the fatal report tests.
// TEST_FATAL_EXIT=1 ends the process with 128 + signal after the report.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "log/log.hpp"

extern "C" __attribute__((noinline)) void tlmTestCrashHere() {
    volatile std::uintptr_t address = 0;
    *reinterpret_cast<volatile int*>(address) = 1;
}

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // the tests need no core files
    using namespace tlm::log;
    bool started = startProgramLog(argc, argv, "talmora", "talmora", {"Talmora-"}, "");
    const char* exitFlag = std::getenv("TEST_FATAL_EXIT");
    setFatalExitForTest(exitFlag != nullptr && std::strcmp(exitFlag, "1") == 0);
    std::printf("started=%d\n", started ? 1 : 0);
    std::string scenario = argv[1];
    if (scenario != "no-trace") tracef("net", "[net] before the crash in %s", std::getenv("HOME"));
    if (scenario == "plant") {
        // A link planted where the crash trace goes must not be followed.
        std::string link = logPath().substr(0, logPath().size() - 4) + "-trace-crash.log";
        if (symlink(std::getenv("TEST_TARGET"), link.c_str()) != 0) return 65;
    }
    (void)!write(1, "last words\n", 11);
    if (scenario == "segv" || scenario == "no-trace" || scenario == "plant") tlmTestCrashHere();
    if (scenario == "throw") throw std::runtime_error("boom");
    if (scenario == "raise") raise(std::atoi(argv[2]));
    return 0;
}
