/*
 * Measures two logging costs: formatted frame tracing while descriptor 1 points at the null
 * device, and redaction of a fixed list of lines taken one per iteration. QuietStdout is created
 * before the trace loop and undone when the benchmark returns, so anything written to descriptor 1
 * in between is discarded. Each benchmark reports one item per iteration.
 */
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "log/redact.hpp"
#include "log/trace.hpp"

namespace {

// Sends descriptor 1 to the null device while a benchmark loop traces.
class QuietStdout {
public:
    // saved_ keeps a duplicate of the real descriptor 1 so the destructor can put it back.
    QuietStdout() : saved_(dup(1)) {
        // Flushing first sends text already buffered to the real output instead of the null
        // device.
        std::fflush(stdout);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        // After dup2 the descriptor 1 refers to the null device itself, so this extra descriptor
        // is no longer needed.
        close(null);
    }
    ~QuietStdout() {
        // Pending buffered output is flushed into the null device before descriptor 1 is restored.
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

void BM_Tracef(benchmark::State& state) {
    QuietStdout quiet;
    int frame = 0;
    for (auto _ : state) {
        tlm::log::tracef("frame", "[frame] frame=%d dt=%.3f pos=%.2f %.2f %.2f", frame++, 0.05, 1.0, 2.0, 3.0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Tracef);

void BM_Redactor(benchmark::State& state) {
    tlm::log::Redactor redactor("/home/player");
    const std::vector<std::string> lines = {
        "Loading map mp_harbor from /home/player/.local/share/talmora/main/zk_03.zkd",
        "[chat] Player: see you at the bridge",
        "client 3 command: say hello there",
        "rcon secret status",
        "\"g_password\" is:\"hunter2^7\" default:\"^7\"",
        "connecting to 203.0.113.7:28960 via 192.168.1.4",
        "\\sv_hostname\\my server\\password\\secret\\g_gametype\\dm",
        "entity 512 spawned at 100.5 200.25 -30 with model xmodel/prop_crate",
    };
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(redactor.apply(lines[i]));
        // The index wraps modulo the eight lines, so iteration n redacts line n % 8.
        i = (i + 1) % lines.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Redactor);

}  // namespace
