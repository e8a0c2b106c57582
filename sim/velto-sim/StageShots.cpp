/*
 * A background thread asks the device for its picture, waits until it stands still and writes it
 * when it differs enough from the last one kept. The list of files belongs to that thread until
 * Stop has joined it.
 */
#include "StageShots.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/imaging.h"
#include "sim_display/SimDisplay.h"

namespace velto_sim {

namespace {
constexpr auto kPoll = std::chrono::milliseconds(100);
constexpr int kSettledPolls = 3;
// At 800 x 480 this is 960 of 384000 pixels; exactly 960 is still the same stage.
constexpr double kNewStageShare = 0.0025;

// Pictures of different size count as wholly different.
std::size_t Differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size()) return a.size() > b.size() ? a.size() : b.size();
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF) ? 1 : 0;
    return n;
}
}  // namespace

StageShots::StageShots(std::filesystem::path device, std::filesystem::path folder)
    : m_device(std::move(device)), m_folder(std::move(folder)) {}

StageShots::~StageShots() { Stop(); }

bool StageShots::Start(std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    if (ec) {
        *error = "cannot make " + m_folder.string() + ": " + ec.message();
        return false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

// May be called again, as the destructor does: the thread is then no longer joinable.
std::vector<std::filesystem::path> StageShots::Stop() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
    return m_written;
}

bool StageShots::Grab(std::vector<std::uint32_t>* pixels, int* width, int* height) const {
    sim_display::RemoteReply reply;
    std::string error;
    if (!sim_display::SendRemoteCommand(m_device, "screenshot", &reply, &error)) return false;
    if (reply.status.rfind("ok ", 0) != 0) return false;
    std::istringstream in(reply.status.substr(3));
    int w = 0, h = 0;
    in >> w >> h;
    // The payload must hold four bytes per pixel, so "ok 800 480" needs 1536000.
    if (w <= 0 || h <= 0 || reply.payload.size() != static_cast<std::size_t>(w) * h * 4) return false;
    pixels->resize(static_cast<std::size_t>(w) * h);
    std::memcpy(pixels->data(), reply.payload.data(), reply.payload.size());
    *width = w;
    *height = h;
    return true;
}

void StageShots::Run() {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint32_t> kept, last, now;
    int unchanged = 0;
    int width = 0, height = 0;
    while (!m_bStop) {
        std::this_thread::sleep_for(kPoll);
        if (!Grab(&now, &width, &height)) continue;
        unchanged = Differing(now, last) == 0 ? unchanged + 1 : 0;
        last.swap(now);
        // Equality, not "at least", examines a picture once as it settles and not again while it
        // stays.
        if (unchanged != kSettledPolls) continue;
        // Comparing with the kept picture lets small steps add up until they pass the threshold.
        if (!kept.empty() && static_cast<double>(Differing(last, kept)) <= kNewStageShare * last.size()) continue;
        kept = last;
        const auto seconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() /
            1000.0;
        char name[48];
        std::snprintf(name, sizeof name, "%02zu-%.1fs.png", m_written.size() + 1, seconds);
        const std::filesystem::path file = m_folder / name;
        std::string error;
        // A failed write adds nothing to the list, so its number is used again.
        if (platform::WritePictureFile(file, kept.data(), width, height, width, &error)) m_written.push_back(file);
    }
}

}  // namespace velto_sim
