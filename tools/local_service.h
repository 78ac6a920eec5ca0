#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace alembra {

// The project's local collect service (tools/collect_service), started as a child process on 127.0.0.1 with the
// test certificate, and ended with SIGTERM. A Windows test under Wine has it started natively by the broker that
// runs it (tools/service_broker.py), over a connection that is also its lifeline.
class LocalService {
public:
    static constexpr const char* TOKEN = "test-token-6f1c";

    // extra: misbehaviour switches such as {"--answer", "html"}.
    explicit LocalService(std::vector<std::string> extra = {}, std::string events_file = {});
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;
    ~LocalService();

    const std::string& url() const { return url_; } // https://127.0.0.1:PORT
    std::string localhost_url() const;              // https://localhost:PORT
    const std::string& events_file() const { return events_file_; }

    nlohmann::json stats() const;                 // {"connections", "requests", "events"}
    std::vector<nlohmann::json> received() const; // the events it recorded, in order

private:
#ifdef _WIN32
    std::uintptr_t broker_ = ~std::uintptr_t{0}; // the SOCKET to the broker
#else
    pid_t pid_ = -1;
    int lifeline_ = -1;
#endif
    std::string url_;
    std::string events_file_;
    std::string own_events_dir_;
};

// pipe2(O_CLOEXEC) where there is one (Linux); elsewhere pipe() and then FD_CLOEXEC, which a fork on another thread
// could race, and nothing here forks while it makes pipes. 0, or -1 with errno.
int cloexec_pipe(int fds[2]);

std::string test_ca_pem();
std::string other_ca_pem();

} // namespace alembra
