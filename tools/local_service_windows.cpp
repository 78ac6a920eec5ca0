// The local collect service for a Windows test program under Wine: the service is a Linux program, started by the
// broker that runs this test (service_broker.py, port in ALEMBRA_SERVICE_BROKER). Closing the connection stops it.
#include "local_service.h"

#include <winsock2.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace alembra {

namespace {
// The Unix name of a Windows path, which the service (a Linux program) needs; Wine's kernel32 knows the mapping.
std::string unix_name(const std::string& windows_path) {
    using Convert = char*(__cdecl*)(const wchar_t*);
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) throw std::runtime_error("the local collect service runs only under Wine");
    const std::wstring wide = std::filesystem::path(windows_path).wstring();
    char* name = convert(wide.c_str());
    if (name == nullptr) throw std::runtime_error("no Unix name for " + windows_path);
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

struct Winsock {
    Winsock() {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
    }
};
} // namespace

LocalService::LocalService(std::vector<std::string> extra, std::string events_file)
    : events_file_(std::move(events_file)) {
    static const Winsock winsock;
    const char* port = std::getenv("ALEMBRA_SERVICE_BROKER");
    if (port == nullptr)
        throw std::runtime_error("ALEMBRA_SERVICE_BROKER is not set: run this test through service_broker.py");

    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) throw std::runtime_error("socket failed");
    broker_ = s;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot reach the service broker on port " + std::string(port));

    std::vector<std::string> args = {"--token", TOKEN};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string events = events_file_.empty() ? std::string() : unix_name(events_file_);
    const std::string request = nlohmann::json{{"args", args}, {"events", events}}.dump() + "\n";
    if (send(s, request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size()))
        throw std::runtime_error("cannot talk to the service broker");

    std::string answer;
    char c;
    while (recv(s, &c, 1, 0) == 1 && c != '\n')
        answer += c;
    const auto at = answer.find("https://");
    const auto tab = answer.find('\t');
    if (at == std::string::npos || tab == std::string::npos || tab < at)
        throw std::runtime_error("the local collect service did not start: " + answer);
    url_ = answer.substr(at, tab - at);
    if (events_file_.empty()) events_file_ = "Z:" + answer.substr(tab + 1);
}

LocalService::~LocalService() {
    // The broker stops the service once our side of the lifeline closes, then closes its own: waiting for that
    // makes the service as surely gone as a child that was waited for.
    const auto s = static_cast<SOCKET>(broker_);
    shutdown(s, SD_SEND);
    char c;
    while (recv(s, &c, 1, 0) > 0) {
    }
    closesocket(s);
}

} // namespace alembra
