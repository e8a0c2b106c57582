// The remote control server: one request line per connection on <device>/run/display/remote.sock
// (owner-only), served by its own thread.
// Keys, touches and screenshots are those of the program in front of the device.
//   key NAME...      press the keys in order                  -> "ok"
//   click X Y        touch the display at (X, Y)               -> "ok"
//   screenshot       the display's picture                     -> "ok W H" + W*H 32-bit pixels
//   ping             is anyone there                           -> "ok W H"
// Anything else, and requests that cannot be carried out, get "error <reason>".
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace sim_display {

// Carries out one request. `reply` gets the status line once: for keys and touches before
// the program in front can act on them (so the answer is out even when they end it), for
// the rest when done; `payload` receives the screenshot's pixels.
void HandleRequest(const std::string& request, const std::function<void(const std::string&)>& reply,
                   std::string* payload);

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
