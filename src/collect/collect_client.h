#pragma once

#include "collect/collect_endpoint.h"
#include "collect/collect_json.h"
#include "collect/curl_handle.h"
#include "collect/reagent_event.h"
#include "collect/submitter.h"
#include "platform/system_proxy.h"

#include <chrono>
#include <string>
#include <string_view>

namespace alembra {

struct CheckOutcome {
    enum Kind { accepted, rejected, failed };
    Kind kind = failed;
    RequestFailure failure{}; // with failed
    long server_error = 0;    // with accepted: the status of an answer that is a server error (5xx)
    bool operator==(const CheckOutcome&) const = default;
};

// The client of one run: one libcurl handle reused for every request, so the connection stays open between
// submissions. Blocking, single-threaded, never throws.
class CollectClient : public Submitter {
public:
    static constexpr std::size_t MAX_ANSWER_BYTES = 1024 * 1024;
    static constexpr std::string_view COLLECT_PATH = "/api/agent/collect";

    CollectClient(CollectEndpoint endpoint, std::string token);
    CollectClient(const CollectClient&) = delete; // libcurl keeps a pointer to error_buffer_
    CollectClient& operator=(const CollectClient&) = delete;
    ~CollectClient() override;

    // POST [] : 401 rejects the token, any other status accepts it, no answer fails.
    CheckOutcome check_connection(std::chrono::milliseconds timeout = CHECK_TIMEOUT);

    // POST [event] : 401 rejects the token; 429 and 503 fail as never taken, so that it may be sent again (after
    // the answer's Retry-After); any other status of 400 or more fails as a request that may have arrived; below
    // that the answer body decides.
    SubmitOutcome submit(const ReagentEvent& event, std::chrono::milliseconds timeout = SUBMIT_TIMEOUT) override;

    // The proxy the system's settings chose for this run's requests; without one (none), libcurl's reading of the
    // proxy variables decides.
    void use_system_proxy(const SystemProxy& proxy);

    const std::string& base_url() const { return endpoint_.base_url; }
    const std::string& url() const { return url_; }

private:
    struct Answer {
        bool ok = false;
        bool never_sent = false; // with !ok: no byte of the request left this machine
        long status = 0;
        std::chrono::milliseconds retry_after{0};
        std::string body;
        RequestFailure failure;
    };
    Answer post(const std::string& body, std::chrono::milliseconds timeout);
    std::string without_token(std::string text) const;
    std::string told_text(std::string_view text) const;

    CollectEndpoint endpoint_;
    std::string url_;
    std::string token_;
    CurlEasy curl_;
    CurlHeaderList headers_;
    bool headers_ok_ = false;
    char error_buffer_[CURL_ERROR_SIZE] = {};
};

} // namespace alembra
