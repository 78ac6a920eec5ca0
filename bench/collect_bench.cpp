// Submissions in a row to the local collect service over loopback TLS: one reused connection against a new
// connection for every request.
#include "bench_util.h"
#include "collect/collect_client.h"
#include "tools/local_service.h"

#include <cstdlib>
#include <string>

using namespace alembra;

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 3000;
    // Declared before the service and the clients, so it is destroyed after all of them.
    CurlGlobal curl;
    LocalService service;
    const CollectEndpoint endpoint{service.url(), test_ca_pem()};
    const ReagentEvent event{"2026-12-15T10:04:00", "Erba Lucente", 3};

    CollectClient reused(endpoint, LocalService::TOKEN);
    reused.check_connection(); // the connection is open before the clock starts
    auto begin = BenchClock::now();
    int failures = 0;
    // An answer other than stored adds 1 and the loop goes on, so the rate counts attempts, not
    // successes.
    for (int i = 0; i < count; ++i)
        failures += reused.submit(event).kind != SubmitOutcome::stored;
    const double reused_rate = count / seconds_since(begin);

    // Every fresh client pays for a new connection, so a fifth of the count is run: 3000 gives
    // 600. A count of 4 would give 0 and is raised to 1.
    const int fresh_count = std::max(1, count / 5);
    begin = BenchClock::now();
    for (int i = 0; i < fresh_count; ++i) {
        // Built and destroyed within the timed loop, so setting up and closing the client are part
        // of the rate.
        CollectClient fresh(endpoint, LocalService::TOKEN);
        failures += fresh.submit(event).kind != SubmitOutcome::stored;
    }
    const double fresh_rate = fresh_count / seconds_since(begin);

    std::printf("submissions over loopback TLS (%d reused, %d fresh)\n", count, fresh_count);
    std::printf("  reused connection:          %8.0f events/s\n", reused_rate);
    std::printf("  new connection per request: %8.0f events/s\n", fresh_rate);
    std::printf("  connections the service saw: %d, failed submissions: %d\n",
                service.stats()["connections"].get<int>(), failures);
    return failures == 0 ? 0 : 1;
}
