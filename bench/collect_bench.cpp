// Submissions in a row to the local collect service over loopback TLS: one reused connection; a new connection for
// every request on one client, as the program makes one for a gathering after a second of quiet; and a new client
// for every request. The new connections are measured trusting the test authority alone and trusting a bundle the
// size of the system's (the system's bundle with the test authority added), whose parsing a client may repeat
// for every connection. CPU is this process's: the client's side of each handshake.
#include "bench_util.h"
#include "collect/collect_client.h"
#include "tools/local_service.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace alembra;

namespace {

struct Rate {
    double per_second = 0;
    double cpu_ms_each = 0;
};

template <class Submit> Rate measure(int count, Submit submit) {
    const auto begin = BenchClock::now();
    const std::clock_t cpu = std::clock();
    for (int i = 0; i < count; ++i)
        submit();
    return {count / seconds_since(begin), 1000.0 * double(std::clock() - cpu) / CLOCKS_PER_SEC / count};
}

// The system's bundle with the test authority added, in a temporary file; empty where the system has none.
std::string system_sized_bundle() {
    std::ifstream system("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
    std::ifstream test(test_ca_pem(), std::ios::binary);
    if (!system || !test) return {};
    const auto path = std::filesystem::temp_directory_path() / ("alembra-bench-bundle-" + std::to_string(getpid()));
    std::ofstream out(path, std::ios::binary);
    out << system.rdbuf() << '\n' << test.rdbuf();
    return out ? path.string() : std::string();
}

void print(const char* what, const Rate& rate) {
    std::printf("  %-58s %7.0f events/s  %6.2f ms CPU each\n", what, rate.per_second, rate.cpu_ms_each);
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 3000;
    const int fresh_count = std::max(1, count / 5);
    CurlGlobal curl;
    LocalService service;
    LocalService closing({"--close-each"});
    const ReagentEvent event{"2026-12-15T10:04:00", "Erba Lucente", 3};
    int failures = 0;
    auto stored = [&](CollectClient& client) { failures += client.submit(event).kind != SubmitOutcome::stored; };

    std::printf("submissions over loopback TLS (%d reused, %d on new connections)\n", count, fresh_count);
    CollectClient reused({service.url(), test_ca_pem()}, LocalService::TOKEN);
    reused.check_connection(); // the connection is open before the clock starts
    print("reused connection", measure(count, [&] { stored(reused); }));

    const std::string bundle = system_sized_bundle();
    const std::pair<const char*, std::string> trusts[] = {{"test authority", test_ca_pem()},
                                                          {"system-sized bundle", bundle}};
    for (const auto& [trust, trusted] : trusts) {
        if (trusted.empty()) continue;
        const std::string& file = trusted; // a plain name, which a lambda can capture
        CollectClient one({closing.url(), file}, LocalService::TOKEN);
        const std::string each = std::string("new connection each, one client, ") + trust;
        print(each.c_str(), measure(fresh_count, [&] { stored(one); }));
        const std::string fresh = std::string("new client each, ") + trust;
        print(fresh.c_str(), measure(fresh_count, [&] {
                  CollectClient client({service.url(), file}, LocalService::TOKEN);
                  stored(client);
              }));
    }
    if (!bundle.empty()) std::filesystem::remove(bundle);
    std::printf("  connections the services saw: %d, failed submissions: %d\n",
                service.stats()["connections"].get<int>() + closing.stats()["connections"].get<int>(), failures);
    return failures == 0 ? 0 : 1;
}
