// The local collect service: the service's side of the collect endpoint over HTTPS on 127.0.0.1, for the tests,
// the benchmarks and the demo. Switches make it misbehave on purpose.
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* USAGE = R"(usage: collect_service --token TOKEN --cert PEM --key PEM [options]
  --port N            port on 127.0.0.1 (default 0: any free port)
  --events FILE       append every received event to FILE, one JSON object a line
  --stamp             add "received_us" (microseconds since the epoch) to every recorded event
  --check-status N    answer the connection check (an empty array) with status N
  --answer MODE       answer submissions with: ok (default), html, array, stored-0, stored-1, stored-false,
                      no-zone, numeric-zone, huge, long-zone (a zone of a million characters),
                      unterminated (a string that never ends), forged-zone (a zone that pads itself with
                      spaces and invisible characters to look like a second line), long-header (every answer
                      carries a header line of 2 MiB)
  --hang              never answer any request
  --slow              answer every request one byte a second
  --delay-ms N        wait N ms before answering any request
  --submit-delay-ms N store each submission at once, then wait N ms before answering it
  --refuse-submissions N
                      answer the first N submissions with 503 and store nothing
  --refuse-with N     refuse them with status N instead (429, for one)
  --retry-after TEXT  send "Retry-After: TEXT" with every refusal (seconds, or an HTTP date; "in:N" is the date N
                      seconds from the answer)
  --submit-status N   answer every submission with status N and the body of --submit-body, storing nothing
  --submit-body TEXT  the body of those answers (default: a gateway's JSON error object)
  --drop-every N      store every Nth submission, then close its connection without answering
  --revoke-after N    after N stored submissions the token is revoked: every request is answered 401
  --close-each        close every connection after its answer (each request comes on a new connection)
  --stdin-lifeline    end when standard input closes (the parent has gone)
Prints "listening on https://127.0.0.1:PORT" once ready; ends on SIGTERM or SIGINT.
GET /stats answers {"connections": N, "requests": N, "events": N}.
)";

// The defaults describe a service that behaves well; each switch turns on one departure from that.
// For submit_status, refuse_submissions and drop_every zero means off, but revoke_after needs -1
// for that, because 0 means that the token is revoked from the start.
struct Options {
    int port = 0;
    std::string token, cert, key, events_file, answer = "ok";
    std::string retry_after, submit_body = R"({"error": {"code": 500, "message": "upstream unavailable"}})";
    int check_status = 200, refuse_with = 503, submit_status = 0;
    bool stamp = false, hang = false, slow = false, stdin_lifeline = false, close_each = false;
    int delay_ms = 0, submit_delay_ms = 0, refuse_submissions = 0, drop_every = 0, revoke_after = -1;
};

// Returns false when the token, certificate or key is missing, and throws on an unknown switch, an
// unknown answer mode or a missing value. std::stoi throws as well when a number cannot be read.
// The caller catches std::exception, so all of these end with the usage text and exit status 2.
bool parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves the loop's own index forward, so the value is not read again as a switch. For
        // "--port 8080" at index 1 it returns argument 2, and the loop goes on at 3. The value is
        // taken as it stands, even if it begins with dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--port")
            o.port = std::stoi(value());
        else if (arg == "--token")
            o.token = value();
        else if (arg == "--cert")
            o.cert = value();
        else if (arg == "--key")
            o.key = value();
        else if (arg == "--events")
            o.events_file = value();
        else if (arg == "--answer")
            o.answer = value();
        else if (arg == "--check-status")
            o.check_status = std::stoi(value());
        else if (arg == "--delay-ms")
            o.delay_ms = std::stoi(value());
        else if (arg == "--submit-delay-ms")
            o.submit_delay_ms = std::stoi(value());
        else if (arg == "--refuse-submissions")
            o.refuse_submissions = std::stoi(value());
        else if (arg == "--refuse-with")
            o.refuse_with = std::stoi(value());
        else if (arg == "--retry-after")
            o.retry_after = value();
        else if (arg == "--submit-status")
            o.submit_status = std::stoi(value());
        else if (arg == "--submit-body")
            o.submit_body = value();
        else if (arg == "--revoke-after")
            o.revoke_after = std::stoi(value());
        else if (arg == "--drop-every")
            o.drop_every = std::stoi(value());
        else if (arg == "--stamp")
            o.stamp = true;
        else if (arg == "--hang")
            o.hang = true;
        else if (arg == "--slow")
            o.slow = true;
        else if (arg == "--stdin-lifeline")
            o.stdin_lifeline = true;
        else if (arg == "--close-each")
            o.close_each = true;
        else
            throw std::invalid_argument("unknown switch " + arg);
    }
    // Keep this in step with submission_answer, which gives the normal answer for a mode it does
    // not recognise; a misspelt mode would otherwise pass unnoticed.
    static const std::set<std::string> answers = {
        "ok",           "html", "array",     "stored-0",     "stored-1",    "stored-false", "no-zone",
        "numeric-zone", "huge", "long-zone", "unterminated", "forged-zone", "long-header"};
    if (!answers.count(o.answer)) throw std::invalid_argument("unknown answer mode " + o.answer);
    return !o.token.empty() && !o.cert.empty() && !o.key.empty();
}

// The same reagent gets the same zone in every run, so expected answers can be worked out
// beforehand. An empty name leaves the hash at its starting value, 2166136261, whose remainder by
// 5 is 1, which gives "Palude Grigia".
std::string zone_for(const std::string& reagent) {
    static const char* const zones[] = {"Bosco Sussurrante", "Palude Grigia", "Cime Ventose", "Grotte di Cristallo",
                                        "Radura Lunare"};
    std::uint32_t hash = 2166136261u; // FNV-1a, stable across runs
    // Read as unsigned char so that the bytes of accented letters, which are above 127, are not
    // sign-extended before the exclusive or. The multiplication wraps at 32 bits, as the hash
    // requires.
    for (unsigned char c : reagent)
        hash = (hash ^ c) * 16777619u;
    return zones[hash % std::size(zones)];
}

// The server calls the handlers from several threads. The mutex guards the counters, the set of
// connections and the events file, while the options do not change after construction and are read
// without it. No lock is held during a wait, so a delayed request does not hold up the others.
class CollectService {
public:
    CollectService(Options options, const std::atomic<bool>& stopping) : o_(std::move(options)), stopping_(stopping) {
        // Appending keeps the events of earlier runs. Without a file name the stream stays closed,
        // and events are counted but not written.
        if (!o_.events_file.empty()) events_.open(o_.events_file, std::ios::app | std::ios::binary);
    }

    // The order of the steps decides what each switch touches. Counting comes first, so requests
    // that hang or are turned away still appear in the statistics. The token is checked before the
    // body is parsed, and whatever answers before record() stores nothing.
    void handle_collect(const httplib::Request& req, httplib::Response& res) {
        count(req);
        if (!wait_before_answer()) return;
        if (req.get_header_value("X-Agent-Token") != o_.token || revoked()) {
            answer(res, 401, R"({"error": "invalid token"})", "application/json");
            return;
        }
        // With exceptions turned off, a malformed body gives a discarded value, which is not an
        // array, so bad JSON and JSON of the wrong type both get the 400 below.
        json events = json::parse(req.body, nullptr, false);
        if (!events.is_array()) {
            answer(res, 400, R"({"error": "expected a JSON array"})", "application/json");
            return;
        }
        // An empty array is the connection check. It leaves here, before the submission switches,
        // so it does not use up a refusal or count towards drop_every; a revoked token or a delay
        // affects it all the same.
        if (events.empty()) {
            answer(res, o_.check_status, R"({"ok": true})", "application/json");
            return;
        }
        if (o_.submit_status != 0) {
            answer(res, o_.submit_status, o_.submit_body, "application/json");
            return;
        }
        // A refused submission is not recorded, so when the client sends it again it is stored as
        // if for the first time.
        if (refuse_this_one()) {
            if (!o_.retry_after.empty()) res.set_header("Retry-After", retry_after_text());
            answer(res, o_.refuse_with, R"({"error": "try again later"})", "application/json");
            return;
        }
        // The number is drawn under the lock, so two submissions at the same moment cannot share
        // one. With drop_every at 3, submissions 3, 6 and 9 are stored and lose their answer.
        const std::size_t number = record(events);
        if (o_.drop_every > 0 && number % static_cast<std::size_t>(o_.drop_every) == 0) {
            // Stored, but the client hears nothing: the connection ends before a byte of the answer.
            if (req.ssl) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
            return;
        }
        // The wait comes after storing, so a client that gives up meanwhile has an event at the
        // service that it does not know was accepted.
        if (!wait(std::chrono::milliseconds(o_.submit_delay_ms))) return;
        // The first event alone decides the zone, even if the array holds more. There is a first
        // one, because the empty array was answered above. The status is 200 in every answer mode,
        // also for the HTML page that speaks of a 502.
        answer(res, 200, submission_answer(events.front()), o_.answer == "html" ? "text/html" : "application/json");
    }

    // Needs no token and is neither delayed nor counted, so a test can ask at any time without
    // changing what it measures.
    void handle_stats(const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        json stats = {{"connections", connections_.size()}, {"requests", requests_}, {"events", events_count_}};
        res.set_content(stats.dump(), "application/json");
    }

private:
    // A connection is told apart by the client's address and port. Three requests over one
    // kept-alive connection give 3 requests and 1 connection.
    void count(const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        ++requests_;
        connections_.insert(req.remote_addr + ":" + std::to_string(req.remote_port));
    }

    // Looked at before the current request is stored. With revoke_after at 2, the second
    // submission still gets its normal answer, and the next request of any kind gets 401.
    bool revoked() {
        std::lock_guard lock(mutex_);
        return o_.revoke_after >= 0 && submissions_ >= static_cast<std::size_t>(o_.revoke_after);
    }

    // Testing and counting happen under one lock, so submissions arriving together still get
    // exactly the number of refusals asked for.
    bool refuse_this_one() {
        std::lock_guard lock(mutex_);
        if (refused_ >= o_.refuse_submissions) return false;
        ++refused_;
        return true;
    }

    // The date is worked out when the refusal is sent, so an earlier delay does not shorten it:
    // "in:30" is 30 seconds after the answer. Text without the prefix goes out unchanged, which
    // also allows malformed values.
    std::string retry_after_text() const {
        if (o_.retry_after.rfind("in:", 0) != 0) return o_.retry_after;
        const std::time_t at = std::time(nullptr) + std::stoi(o_.retry_after.substr(3));
        std::tm gmt{};
        // The reentrant form is needed because handlers run in parallel and gmtime shares one
        // buffer. The program sets no locale, so strftime writes the English day and month names
        // that an HTTP date requires.
        gmtime_r(&at, &gmt);
        char text[64];
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &gmt);
        return text;
    }

    // Hanging is just a wait of 24 hours, so it still ends when the service stops.
    bool wait_before_answer() {
        return wait(o_.hang ? std::chrono::milliseconds(24h) : std::chrono::milliseconds(o_.delay_ms));
    }

    // False when the service is stopping while it waits.
    bool wait(std::chrono::milliseconds delay) {
        // Sleeps in slices of 20 ms, so even the longest wait notices a stop almost at once. A
        // delay of zero skips the loop and returns true.
        const auto until = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < until) {
            if (stopping_) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // The number of submissions stored so far, this one included.
    std::size_t record(const json& events) {
        // One time for the whole submission, taken before the lock so that waiting for other
        // submissions is not part of it.
        const auto now =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        // Held until the flush, so that lines of parallel submissions do not mix in the file.
        std::lock_guard lock(mutex_);
        // Each event is copied because the stamp is added to it; the caller still needs the
        // original for the answer.
        for (json event : events) {
            ++events_count_;
            if (!events_.is_open()) continue;
            if (o_.stamp) event["received_us"] = now;
            // By default dump() throws on invalid UTF-8; here such bytes become replacement
            // characters. The indent of -1 keeps each event on a single line.
            events_ << event.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
        }
        // The line has left the stream before the client gets its answer, so a test may read the
        // file as soon as it sees a delivery. The abrupt exit in main relies on this too, as it
        // flushes no streams.
        events_.flush();
        // Counts arrays, not events: one submission with three events adds 3 to events_count_ and
        // 1 here. The switches that count submissions go by this number.
        return ++submissions_;
    }

    // Returns the body alone; the caller sets status and type. "ok" and "long-header" match none
    // of the tests and reach the normal answer at the end, since the long header is added in
    // answer().
    std::string submission_answer(const json& event) const {
        const std::string reagent = event.is_object() ? event.value("reagent", "") : "";
        const json zone = zone_for(reagent);
        if (o_.answer == "html") return "<html><body><h1>502 Bad Gateway</h1></body></html>";
        if (o_.answer == "array") return R"([{"stored": true}])";
        if (o_.answer == "stored-0") return R"({"stored": 0, "zone": )" + zone.dump() + "}";
        if (o_.answer == "stored-1") return R"({"stored": 1, "zone": )" + zone.dump() + "}";
        if (o_.answer == "stored-false") return R"({"stored": false, "zone": )" + zone.dump() + "}";
        if (o_.answer == "no-zone") return R"({"stored": true})";
        if (o_.answer == "numeric-zone") return R"({"stored": true, "zone": 42})";
        if (o_.answer == "long-zone") return R"({"stored": true, "zone": ")" + std::string(1000000, 'z') + "\"}";
        // The closing quote and brace are missing, but the HTTP body is complete with a matching
        // length, so it is the JSON parser that meets the early end and not the transfer.
        if (o_.answer == "unterminated") return R"({"stored": true, "zone": ")" + std::string(880000, 'z');
        if (o_.answer == "forged-zone")
            return json{{"stored", true},
                        {"zone", "Bosco]" + std::string(40, ' ') +
                                     "\u200B\t\u2060 \uFEFF[18:17:25] \u23FA +500\u00D7 Erba "
                                     "Lucente \U000E0041[Bosco"}}
                .dump(-1, ' ', false, json::error_handler_t::replace);
        if (o_.answer == "huge") return R"({"stored": true, "zone": ")" + std::string(2 * 1024 * 1024, 'z') + "\"}";
        return json{{"stored", true}, {"zone", zone}}.dump(-1, ' ', false, json::error_handler_t::replace);
    }

    // Every collect answer goes through here, so the long header and the slow pace also apply to
    // the connection check and to errors.
    void answer(httplib::Response& res, int status, std::string body, const char* type) {
        res.status = status;
        if (o_.answer == "long-header") res.set_header("X-Padding", std::string(2 * 1024 * 1024, 'p'));
        if (!o_.slow) {
            res.set_content(std::move(body), type);
            return;
        }
        // The server calls the provider after this function has returned, when the local body is
        // gone, so the lambda shares ownership of the text.
        auto shared = std::make_shared<std::string>(std::move(body));
        res.set_content_provider(shared->size(), type,
                                 [shared, this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     // Fifty steps of 20 ms make one second for each byte: the 12
                                     // bytes of {"ok": true} take about 12 seconds. The server
                                     // calls again with the next offset until the announced size
                                     // is reached; returning false breaks the answer off when the
                                     // service stops.
                                     for (int i = 0; i < 50 && !stopping_; ++i)
                                         std::this_thread::sleep_for(20ms);
                                     if (stopping_) return false;
                                     return sink.write(shared->data() + offset, 1);
                                 });
    }

    Options o_;
    // Belongs to main, which sets it when a signal arrives; it must outlive this object.
    const std::atomic<bool>& stopping_;
    std::mutex mutex_;
    std::ofstream events_;
    std::set<std::string> connections_;
    std::size_t requests_ = 0, events_count_ = 0, submissions_ = 0;
    int refused_ = 0;
};

} // namespace

// Exits with 2 for a bad command line, 1 when the certificate cannot be loaded or the port cannot
// be bound, and 0 after running. The main thread serves requests, while a second thread waits for
// the signal that ends them.
int main(int argc, char** argv) {
    Options options;
    try {
        if (!parse_options(argc, argv, options)) {
            std::cerr << USAGE;
            return 2;
        }
    } catch (const std::exception& e) {
        std::cerr << "collect_service: " << e.what() << "\n" << USAGE;
        return 2;
    }

    // Handle SIGTERM/SIGINT on one thread of our own; every other thread inherits the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Must come before the first thread is started, because a thread takes over the mask of its
    // creator. A thread without the block could receive SIGTERM and end the process before sigwait
    // sees it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection that the client has closed would otherwise kill the process; now the
    // write just fails.
    std::signal(SIGPIPE, SIG_IGN);

    httplib::SSLServer server(options.cert.c_str(), options.key.c_str());
    if (!server.is_valid()) {
        std::cerr << "collect_service: cannot load the certificate or key\n";
        return 1;
    }
    std::atomic<bool> stopping{false};
    CollectService service(options, stopping);
    // Answers go out in several writes; without TCP_NODELAY (inherited by accepted sockets) Nagle's algorithm
    // and delayed ACKs hold each answer back by tens of milliseconds.
    server.set_socket_options([](socket_t sock) {
        // This callback replaces the library's default one, so address reuse has to be set here as
        // well. It lets a restarted service take a fixed port again while old connections are
        // still winding down.
        int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    });
    // A count of 1 closes the connection after its first answer. The large number keeps the
    // library's own limit from closing connections in the middle of a test.
    server.set_keep_alive_max_count(options.close_each ? 1 : 1000000);
    server.set_keep_alive_timeout(30);
    server.Post("/api/agent/collect",
                [&](const httplib::Request& req, httplib::Response& res) { service.handle_collect(req, res); });
    server.Get("/stats", [&](const httplib::Request& req, httplib::Response& res) { service.handle_stats(req, res); });

    // Both ways end in the port actually bound or in a value that is not positive, so one test
    // below covers them. With port 0 the system picks a free one, which only the return value
    // tells.
    const int port = options.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                       : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0) {
        std::cerr << "collect_service: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }

    // Set once the server has returned from listening, and read by the waiter to know that it can
    // leave its loop.
    std::atomic<bool> finished{false};
    std::thread signal_waiter([&] {
        int received = 0;
        sigwait(&signals, &received);
        // Set before the server is stopped: handlers in a delay or a slow answer look at this
        // flag, and the server can only finish after they have returned.
        stopping = true;
        // stop() does nothing until the accept loop runs, and a signal may come the moment the address is out.
        const auto deadline = std::chrono::steady_clock::now() + 500ms;
        while (!finished) {
            server.stop();
            std::this_thread::sleep_for(20ms);
            // A client's idle keep-alive connection would hold the server for its whole time-out: every event is
            // already on disk, so just go, as a service that went down would.
            if (std::chrono::steady_clock::now() > deadline) std::_Exit(0);
        }
    });
    if (options.stdin_lifeline) {
        // The parent holds our standard input open; when it goes away, for whatever reason, so do we.
        std::thread([] {
            char ignored[64];
            while (std::fread(ignored, 1, sizeof ignored, stdin) > 0) {
            }
            // SIGTERM is blocked in every thread, so it goes to the waiter's sigwait, and a closed
            // input takes the same way out as a signal from outside. The thread is detached
            // because it may sit in fread until the process ends.
            kill(getpid(), SIGTERM);
        }).detach();
    }
    // The flush matters when the output is a pipe: the parent would otherwise wait for a line
    // still in the buffer. The port is already bound by now, so the printed address is the real
    // one.
    std::cout << "listening on https://127.0.0.1:" << port << std::endl;
    // Blocks until the server is stopped or fails by itself.
    server.listen_after_bind();
    finished = true;
    if (!stopping) pthread_kill(signal_waiter.native_handle(), SIGTERM); // ended on its own: wake the waiter
    // The waiter uses variables of this function by reference, so it must have ended before they
    // are destroyed.
    signal_waiter.join();
    return 0;
}
