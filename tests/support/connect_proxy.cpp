#include "support/connect_proxy.h"

#include <cstring>
#include <stdexcept>

namespace alembra {

using namespace socket_shim;

namespace {

constexpr int POLL_MS = 50; // how soon a stop is noticed

bool send_all(Socket s, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const int n = ::send(s, text.data() + sent, static_cast<int>(text.size() - sent), 0);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

Socket connect_loopback(std::uint16_t port) {
    const Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == NO_SOCKET) return s;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        close_socket(s);
        return NO_SOCKET;
    }
    return s;
}

} // namespace

ConnectProxy::ConnectProxy(std::string pac_script) : pac_script_(std::move(pac_script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (listener_ == NO_SOCKET || ::bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length) != 0)
        throw std::runtime_error("the test proxy cannot listen on 127.0.0.1");
    port_ = ntohs(at.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

ConnectProxy::~ConnectProxy() {
    stopping_ = true;
    acceptor_.join();
    close_socket(listener_);
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (std::thread& connection : connections)
        connection.join();
}

std::vector<std::string> ConnectProxy::tunnels() const {
    std::lock_guard lock(mutex_);
    return tunnels_;
}

void ConnectProxy::accept_loop() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll_sockets(&waiting, 1, POLL_MS) <= 0) continue;
        const Socket client = ::accept(listener_, nullptr, nullptr);
        if (client == NO_SOCKET) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client] {
            serve(client);
            close_socket(client);
        });
    }
}

void ConnectProxy::serve(Socket client) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384 && !stopping_) {
        pollfd waiting{client, POLLIN, 0};
        if (poll_sockets(&waiting, 1, POLL_MS) <= 0) continue;
        const int n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    if (request_line.rfind("GET /proxy.pac ", 0) == 0) {
        ++scripts_served_;
        send_all(client, "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: " +
                             std::to_string(pac_script_.size()) + "\r\nConnection: close\r\n\r\n" + pac_script_);
        return;
    }
    // "CONNECT 127.0.0.1:PORT HTTP/1.1"; a client that knows only the host's name gives "localhost".
    const std::string prefix = "CONNECT ";
    const std::size_t target_end = request_line.find(' ', prefix.size());
    if (request_line.rfind(prefix, 0) != 0 || target_end == std::string::npos) {
        send_all(client, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
        return;
    }
    const std::string target = request_line.substr(prefix.size(), target_end - prefix.size());
    const std::size_t colon = target.rfind(':');
    const std::string host = target.substr(0, colon);
    const int port = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);
    if ((host != "127.0.0.1" && host != "localhost") || port <= 0 || port > 65535) {
        send_all(client, "HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n");
        return;
    }
    const Socket upstream = connect_loopback(static_cast<std::uint16_t>(port));
    if (upstream == NO_SOCKET) {
        send_all(client, "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n");
        return;
    }
    {
        std::lock_guard lock(mutex_);
        tunnels_.push_back(target);
    }
    // Whatever the client sent after the head already belongs to the tunnel.
    const std::string early = head.substr(head.find("\r\n\r\n") + 4);
    if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") && send_all(upstream, early))
        relay(client, upstream);
    close_socket(upstream);
}

void ConnectProxy::relay(Socket client, Socket upstream) const {
    char buffer[16384];
    while (!stopping_) {
        pollfd both[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        const int ready = poll_sockets(both, 2, POLL_MS);
        if (ready < 0) return;
        for (int i = 0; i < 2; ++i) {
            if (!(both[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const int n = ::recv(both[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0 || !send_all(both[1 - i].fd, std::string(buffer, static_cast<std::size_t>(n)))) return;
        }
    }
}

} // namespace alembra
