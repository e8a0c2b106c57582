// The remote control server: one request line per connection on <device>/run/display/remote.sock
// (owner-only), served by its own thread.
//   key NAME...      press the keys in order                  -> "ok"
//   click X Y        touch the display at (X, Y)               -> "ok"
//   screenshot       the front buffer                          -> "ok W H" + W*H 32-bit pixels
//   ping             is anyone there                           -> "ok W H"
// Anything else, and requests that cannot be carried out, get "error <reason>".
#pragma once

#include <filesystem>
#include <string>
#include <thread>

namespace sim_display {

// Carries out one request; `payload` receives the screenshot's pixels.
std::string HandleRequest(const std::string& request, std::string* payload);

class RemoteControl {
public:
    ~RemoteControl();
    // False (with a line on standard error) when another live display serves the socket or
    // it cannot be made.
    bool Start(const std::filesystem::path& socketPath);
    void Stop();

private:
    void Serve();
    std::filesystem::path m_path;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

}  // namespace sim_display
