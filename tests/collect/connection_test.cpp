// How the client uses its connections: when it makes a new one, and what a failure on the way to the service
// tells about whether the request reached it.
#include "collect/collect_client.h"
#include "tools/local_service.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

using namespace alembra;

namespace {

using namespace std::chrono_literals;

const ReagentEvent ERBA{"2026-12-15T10:04:00", "Erba Lucente", 3};

// Services close idle connections after as little as 2 s: a connection idle for longer than a second is not
// reused, so no request is written into one the service is closing; a burst still shares one.
TEST(CollectConnections, ABurstSharesItsConnectionAnIdleOneIsNotReused) {
    LocalService service;
    CollectClient client(CollectEndpoint{service.url(), test_ca_pem()}, LocalService::TOKEN);
    ASSERT_EQ(client.check_connection().kind, CheckOutcome::accepted);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(client.submit(ERBA).kind, SubmitOutcome::stored);
    EXPECT_EQ(service.stats()["connections"], 1);
    std::this_thread::sleep_for(1100ms); // idle for a second: past the shortest services' 2 s with a round trip
    ASSERT_EQ(client.submit(ERBA).kind, SubmitOutcome::stored);
    EXPECT_EQ(service.stats()["connections"], 2);
}

// A proxy from the environment that accepts the connection and never answers the CONNECT: the request never
// reached the service (its TLS never came up), so the gathering may be sent again, although bytes left for the
// proxy.
TEST(CollectConnections, AProxyThatNeverAnswersLeavesTheGatheringToBeSentAgain) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0); // the kernel accepts; nobody ever answers
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    LocalService service;
    ::setenv("https_proxy", proxy.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    CollectClient client(CollectEndpoint{service.url(), test_ca_pem()}, LocalService::TOKEN);
    const SubmitOutcome outcome = client.submit(ERBA, 500ms);
    ::unsetenv("https_proxy");
    ::close(listener);

    EXPECT_EQ(outcome.kind, SubmitOutcome::failed);
    EXPECT_TRUE(outcome.resendable) << outcome.failure.text;
    EXPECT_EQ(service.stats()["events"], 0);
}

// A submission answered 401 (a token revoked during the run) is refused, whatever its body says.
TEST(CollectConnections, ASubmissionAnswered401IsRejected) {
    LocalService service({"--revoke-after", "0"});
    CollectClient client(CollectEndpoint{service.url(), test_ca_pem()}, LocalService::TOKEN);
    EXPECT_EQ(client.submit(ERBA).kind, SubmitOutcome::rejected);
}

} // namespace
