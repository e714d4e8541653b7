#include "tools/hdri-lights/codec_threads.h"

#include <string>
#include <thread>

#include <ImfThreading.h>

#include "platform/ZOKPixelImage.h"

#include "files/run_errors.h"
#include "workflow/number_text.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

void AddThreadsOption(CLI::App& command, std::string& threads, const std::string& what) {
    command.add_option("--threads", threads, what + " (default: every core)")->type_name("N");
}

int ReadThreadsOption(const CLI::App& command, const std::string& threads) {
    if (command.count("--threads") == 0) {
        const unsigned cores = std::thread::hardware_concurrency();
        return cores > 0 ? static_cast<int>(cores) : 1;
    }
    int value = 0;
    try {
        value = zok_workflow::ReadInt("--threads", threads);
    } catch (const zok_workflow::SettingError& e) {
        throw UsageError(e.what());
    }
    if (value < 1) {
        throw UsageError("--threads: must be at least 1, got " + threads);
    }
    // Far beyond any machine's cores; tens of thousands would exhaust the system's threads
    // before any work.
    constexpr int kMostThreads = 1024;
    if (value > kMostThreads) {
        throw UsageError("--threads: must be between 1 and " + std::to_string(kMostThreads) +
                         ", got " + threads);
    }
    return value;
}

void UseCodecThreads(int threads) {
    // One thread is the caller's own: OpenEXR then decodes on it, without a pool.
    Imf::setGlobalThreadCount(threads > 1 ? threads : 0);
    ZOKPixelImage::SetThreadCount(threads);
}

}  // namespace hdri_lights
