#include "collect/collect_client.h"

#include "collect/service_text.h"
#include "collect/token_text.h"
#include "platform/program_paths.h"
#include "platform/wipe.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace alembra {

namespace {

struct BodySink {
    std::string* body;
    bool too_large = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t bytes = size * count;
    if (sink->body->size() + bytes > CollectClient::MAX_ANSWER_BYTES) {
        sink->too_large = true;
        return 0; // makes libcurl end the transfer with CURLE_WRITE_ERROR
    }
    sink->body->append(data, bytes);
    return bytes;
}

// Whether the answer's headers have all arrived: libcurl keeps a header line whole before handing it on, and one
// longer than its limit (100 KB) ends the transfer as if memory had run out.
// Also keeps the Retry-After header of the answer's last header block.
struct HeaderWatch {
    bool complete = false;
    std::string retry_after;
};

bool starts_without_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

std::size_t watch_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* watch = static_cast<HeaderWatch*>(user);
    std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") watch->complete = true;
    if (starts_without_case(line, "http/")) { // a new block (after a 100 Continue): its own headers count
        watch->complete = false;
        watch->retry_after.clear();
    }
    constexpr std::string_view RETRY_AFTER = "retry-after:";
    if (starts_without_case(line, RETRY_AFTER)) {
        line.remove_prefix(RETRY_AFTER.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
            line.remove_suffix(1);
        watch->retry_after.assign(line.substr(0, 100));
    }
    return size * count;
}

// Retry-After as delay-seconds or as an HTTP date; zero when absent, unreadable or already past.
std::chrono::milliseconds retry_after_delay(const std::string& text) {
    constexpr std::int64_t LONGEST = 24 * 3600; // far beyond any pause the sending policy takes
    if (text.empty()) return std::chrono::milliseconds(0);
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const std::int64_t seconds = text.size() > 6 ? LONGEST : std::min<std::int64_t>(std::stoll(text), LONGEST);
        return std::chrono::seconds(seconds);
    }
    const std::time_t at = curl_getdate(text.c_str(), nullptr);
    if (at == -1) return std::chrono::milliseconds(0);
    // In seconds: a date past 2262 does not fit the system clock's nanoseconds.
    const std::time_t now = std::time(nullptr);
    if (at <= now) return std::chrono::milliseconds(0);
    const std::int64_t seconds = at - now > LONGEST ? LONGEST : static_cast<std::int64_t>(at - now);
    return std::chrono::seconds(seconds);
}

bool headers_too_long(CURLcode code, CURL* handle, const HeaderWatch& headers) {
#if LIBCURL_VERSION_NUM >= 0x080600
    const bool over_a_limit = code == CURLE_OUT_OF_MEMORY || code == CURLE_TOO_LARGE;
#else
    const bool over_a_limit = code == CURLE_OUT_OF_MEMORY;
#endif
    long status = 0; // the status line came, the end of the headers did not
    return over_a_limit && !headers.complete &&
           curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0;
}

// The body is handed to libcurl through a read callback with no way to rewind it. When a reused connection turns
// out to be closed after the request went out, libcurl would otherwise send the request again on a new
// connection by itself, and a gathering the service had already stored would be stored twice. Unable to rewind,
// it reports the failure instead.
struct BodySource {
    std::string_view rest;
};

std::size_t supply_body(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* source = static_cast<BodySource*>(user);
    const std::size_t bytes = std::min(size * count, source->rest.size());
    std::copy_n(source->rest.data(), bytes, buffer);
    source->rest.remove_prefix(bytes);
    return bytes;
}

// Failures after which the service cannot have the request: it never got out of this machine.
bool failed_before_sending(CURLcode code, CURL* handle) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        return true;
    default:
        break;
    }
    // The request is written only once TLS with the service is up. On a connection made for this request (not a
    // reused one), a handshake that never completed means that no byte of it reached the service, whatever went
    // wrong before: a proxy that never answered the CONNECT (whose bytes count as sent), a time-out while
    // connecting. On a reused connection only "nothing written" tells that.
    long new_connections = 0;
    curl_off_t tls_up_after = 0;
    if (curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &new_connections) == CURLE_OK && new_connections > 0)
        return curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &tls_up_after) == CURLE_OK && tls_up_after == 0;
    long request_bytes = 0;
    return curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &request_bytes) == CURLE_OK && request_bytes == 0;
}

// Answers by which the service says it took nothing and the request may come again.
bool refused_for_now(long status) {
    return status == 429 || status == 503;
}

} // namespace

CollectClient::CollectClient(CollectEndpoint endpoint, std::string token)
    : endpoint_(std::move(endpoint)), url_(endpoint_.base_url + std::string(COLLECT_PATH)), token_(std::move(token)) {
    if (!curl_) return;
    std::string token_header = "X-Agent-Token: " + token_;
    headers_ok_ = token_fits_in_header(token_) && headers_.append(token_header.c_str()) &&
                  headers_.append("Content-Type: application/json") &&
                  headers_.append("Expect:"); // no 100-continue round trip
    wipe(token_header);

    CURL* h = curl_.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_.get());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, watch_header);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, supply_body);
    // Services close idle connections after as little as 2 s, libcurl would reuse them for minutes: a request
    // written into a connection that the service is closing is lost, and may or may not have been stored. A
    // connection idle for a second or more is not reused (libcurl compares whole seconds: 0 means that); one burst
    // still shares its connection.
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, 0L);
    // TLS 1.2 or later, whatever the TLS library would otherwise offer: Schannel (Windows) takes its oldest
    // protocol from the machine's policy, which on an old or neglected system still allows TLS 1.0. OpenSSL's
    // defaults already start at 1.2.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // Schannel (Windows) asks for the certificate's revocation status; behind firewalls and TLS-inspecting
    // proxies that lookup often cannot be made (the proxy's own authority publishes no list the machine can
    // reach), and a strict check would refuse every connection of every player there. Best effort keeps the check
    // wherever it can be made: a certificate known to be revoked is still refused. Other TLS backends ignore the
    // option.
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    const std::string& trusted = endpoint_.ca_bundle.empty() ? system_ca_bundle() : endpoint_.ca_bundle;
    if (!trusted.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, trusted.c_str());
        // That file alone: a libcurl built with a folder of authorities (Debian's: /etc/ssl/certs) would trust the
        // system's store beside it, and while a folder is set libcurl keeps no parsed copy of the file for the
        // handle (CURLOPT_CA_CACHE_TIMEOUT), so every new connection parsed the whole file again (16 ms of CPU
        // for a bundle the size of the system's).
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
}

CollectClient::Answer CollectClient::post(const std::string& body, std::chrono::milliseconds timeout) {
    Answer answer;
    if (!curl_) {
        answer.failure.kind = RequestFailure::no_client;
        return answer;
    }
    if (!headers_ok_) {
        answer.failure.kind = RequestFailure::token_not_sendable;
        return answer;
    }
    CURL* h = curl_.get();
    BodySink sink{&answer.body};
    BodySource source{body};
    HeaderWatch headers;
    error_buffer_[0] = '\0';
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(h, CURLOPT_READDATA, &source);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));

    const CURLcode code = curl_easy_perform(h);
    if (sink.too_large) {
        answer.failure.kind = RequestFailure::answer_too_large;
    } else if (headers_too_long(code, h, headers)) {
        answer.failure.kind = RequestFailure::headers_too_long;
    } else if (code != CURLE_OK) {
        answer.failure = {.kind = RequestFailure::transport,
                          .text = told_text(error_buffer_[0] ? error_buffer_ : curl_easy_strerror(code)),
                          .transport_code = static_cast<int>(code)};
        answer.never_sent = failed_before_sending(code, h);
    } else {
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
        answer.ok = true;
        answer.retry_after = retry_after_delay(headers.retry_after);
    }
    return answer;
}

CollectClient::~CollectClient() {
    wipe(token_);
}

void CollectClient::use_system_proxy(const SystemProxy& proxy) {
    if (!curl_ || proxy.kind == SystemProxy::none) return;
    CURL* h = curl_.get();
    // libcurl copies both texts.
    if (proxy.kind == SystemProxy::direct) {
        curl_easy_setopt(h, CURLOPT_PROXY, ""); // no proxy at all, whatever the variables say
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        return;
    }
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.address.c_str());
}

CheckOutcome CollectClient::check_connection(std::chrono::milliseconds timeout) {
    const Answer answer = post("[]", timeout);
    if (!answer.ok) return {CheckOutcome::failed, answer.failure};
    if (answer.status == 401) return {CheckOutcome::rejected, {}};
    return {CheckOutcome::accepted, {}, answer.status >= 500 ? answer.status : 0};
}

SubmitOutcome CollectClient::submit(const ReagentEvent& event, std::chrono::milliseconds timeout) {
    const Answer answer = post(submission_body(event), timeout);
    if (!answer.ok) return {SubmitOutcome::failed, {}, answer.failure, answer.never_sent};
    // A token revoked during the run: the service did not accept the request, whatever its body says.
    if (answer.status == 401) return {SubmitOutcome::rejected, {}, {}, false};
    RequestFailure answered{.kind = RequestFailure::error_answer, .status = answer.status};
    if (refused_for_now(answer.status)) return {SubmitOutcome::failed, {}, answered, true, answer.retry_after};
    // An error answer (a gateway's, a framework's) may come after the service took the request: never sent again.
    if (answer.status >= 400) {
        answered.text = told_text(error_message_in(answer.body));
        return {SubmitOutcome::failed, {}, answered, false};
    }
    SubmitOutcome outcome = read_submission_answer(answer.body);
    outcome.failure.text = told_text(outcome.failure.text);
    return outcome;
}

// A text from outside as a failure tells it. The token is masked before the text is tidied and again after, since
// taking out an invisible character can join its halves; the window cuts it only then, so that no part of it is
// left at the cut.
std::string CollectClient::told_text(std::string_view text) const {
    return without_token(tidy_service_text(without_token(std::string(text))));
}

// The token goes only into its header; should a description ever quote it, it is masked.
std::string CollectClient::without_token(std::string text) const {
    if (token_.empty()) return text;
    for (auto at = text.find(token_); at != std::string::npos; at = text.find(token_, at + 3))
        text.replace(at, token_.size(), "***");
    return text;
}

} // namespace alembra
