/*
 * Gives both platforms the same names for the socket type, its invalid value, closing and polling,
 * so that callers need no platform branches.
 */
#pragma once

// The few socket calls the test proxy needs, alike on POSIX and Windows (Winsock).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
namespace alembra::socket_shim {
using Socket = SOCKET;
inline constexpr Socket NO_SOCKET = INVALID_SOCKET;
inline int close_socket(Socket s) {
    return closesocket(s);
}
inline int poll_sockets(pollfd* fds, unsigned count, int timeout_ms) {
    return WSAPoll(fds, count, timeout_ms);
}
// Winsock must be started before other socket calls. Declared ahead of an owner's sockets, as in
// ConnectProxy, it is also destroyed after them.
struct SocketLibrary {
    SocketLibrary() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~SocketLibrary() { WSACleanup(); }
};
} // namespace alembra::socket_shim
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
namespace alembra::socket_shim {
using Socket = int;
inline constexpr Socket NO_SOCKET = -1;
inline int close_socket(Socket s) {
    return ::close(s);
}
inline int poll_sockets(pollfd* fds, unsigned count, int timeout_ms) {
    return ::poll(fds, count, timeout_ms);
}
// Nothing to start here; the empty type lets the same member compile.
struct SocketLibrary {};
} // namespace alembra::socket_shim
#endif
