#include "support/png_check.hpp"

#include <memory>

namespace tlm::test {

namespace {

std::vector<std::string> pngCheckArgv(const std::filesystem::path& image, const std::vector<std::string>& checks) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(TLM_SOURCE_DIR) + "/tests/support/png_check.py",
                                     image.string()};
    argv.insert(argv.end(), checks.begin(), checks.end());
    return argv;
}

}  // namespace

ChildResult runPngCheck(const std::filesystem::path& image, const std::vector<std::string>& checks) {
    return runChild(pngCheckArgv(image, checks));
}

std::vector<ChildResult> runPngChecks(const std::vector<PngCheck>& images) {
    const ChildOptions options;
    std::vector<std::unique_ptr<RunningChild>> children;
    for (const PngCheck& image : images)
        children.push_back(std::make_unique<RunningChild>(pngCheckArgv(image.image, image.checks), options));
    std::vector<ChildResult> results;
    for (auto& child : children) results.push_back(child->finish(options.timeout));
    return results;
}

}  // namespace tlm::test
