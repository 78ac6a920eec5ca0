#pragma once

#include "support/socket_shim.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace alembra {

// A small HTTP proxy on 127.0.0.1 for the tests: it relays CONNECT tunnels to 127.0.0.1 (and refuses every other
// address, so nothing leaves the machine), records what it relayed, and serves one automatic configuration script
// at /proxy.pac for the clients that ask for it directly.
class ConnectProxy {
public:
    explicit ConnectProxy(std::string pac_script = {});
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;
    ~ConnectProxy();

    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string pac_url() const { return "http://" + address() + "/proxy.pac"; }
    std::vector<std::string> tunnels() const; // the CONNECT targets relayed, in order
    int scripts_served() const { return scripts_served_; }

private:
    void accept_loop();
    void serve(socket_shim::Socket client);
    void relay(socket_shim::Socket client, socket_shim::Socket upstream) const;

    socket_shim::SocketLibrary library_;
    std::string pac_script_;
    socket_shim::Socket listener_ = socket_shim::NO_SOCKET;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> scripts_served_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> tunnels_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

} // namespace alembra
