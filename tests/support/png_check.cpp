#include "support/png_check.hpp"

#include <cstdio>

namespace tlm::test {

namespace {

// The script with one image's arguments appended.
std::vector<std::string> pngCheckArgv(const std::vector<std::string>& first, const std::filesystem::path& image,
                                      const std::vector<std::string>& checks) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(TLM_SOURCE_DIR) + "/tests/support/png_check.py"};
    argv.insert(argv.end(), first.begin(), first.end());
    argv.push_back(image.string());
    argv.insert(argv.end(), checks.begin(), checks.end());
    return argv;
}

}  // namespace

ChildResult runPngCheck(const std::filesystem::path& image, const std::vector<std::string>& checks) {
    return runChild(pngCheckArgv({}, image, checks));
}

std::vector<ChildResult> runPngChecks(const std::vector<PngCheck>& images) {
    if (images.empty()) return {};
    // One run of the script for every image: a Python start with its image library costs
    // more than most checks.
    std::vector<std::string> argv = pngCheckArgv({"--each"}, images.front().image, images.front().checks);
    for (size_t i = 1; i < images.size(); ++i) {
        argv.push_back("--next");
        argv.push_back(images[i].image.string());
        argv.insert(argv.end(), images[i].checks.begin(), images[i].checks.end());
    }
    const ChildResult run = runChild(argv);
    // Each image's "CODE LENGTH", a line end and LENGTH bytes of failures.
    std::vector<ChildResult> results;
    size_t at = 0;
    while (run.exitCode == 0 && results.size() < images.size()) {
        const size_t end = run.out.find('\n', at);
        int code = -1;
        size_t length = 0;
        if (end == std::string::npos || std::sscanf(run.out.c_str() + at, "%d %zu", &code, &length) != 2 ||
            length > run.out.size() - end - 1)
            break;
        ChildResult one;
        one.exitCode = code;
        one.err = run.out.substr(end + 1, length);
        results.push_back(std::move(one));
        at = end + 1 + length;
    }
    if (results.size() == images.size()) return results;
    // The run failed as a whole: every image fails with its output.
    ChildResult failed = run;
    if (failed.exitCode == 0) failed.exitCode = 1;
    failed.err = (run.exitCode == 0 ? std::string("png_check --each: unreadable results\n")
                                    : "png_check --each: exit code " + std::to_string(run.exitCode) + "\n") +
                 run.err + run.out;
    return std::vector<ChildResult>(images.size(), failed);
}

}  // namespace tlm::test
