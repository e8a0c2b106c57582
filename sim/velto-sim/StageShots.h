// Screenshots of each stage of a boot, for a headless run: the display is looked at every
// 100 ms, and a picture that has settled (unchanged for 300 ms) and differs from the last one
// kept in more than 0.25 % of its pixels is written as FOLDER/NN-<second>.png. Small steps
// (a progress bar, a percentage) thus make no new picture; a new screen, the results or a
// start message do.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace velto_sim {

class StageShots {
public:
    StageShots(std::filesystem::path device, std::filesystem::path folder);
    ~StageShots();  // stops (see Stop)
    StageShots(const StageShots&) = delete;
    StageShots& operator=(const StageShots&) = delete;

    // Starts looking; false with `error` when the folder cannot be made.
    bool Start(std::string* error);
    // Stops looking and returns the files written, in order.
    std::vector<std::filesystem::path> Stop();

private:
    void Run();
    bool Grab(std::vector<std::uint32_t>* pixels, int* width, int* height) const;

    std::filesystem::path m_device;
    std::filesystem::path m_folder;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    std::vector<std::filesystem::path> m_written;
};

}  // namespace velto_sim
