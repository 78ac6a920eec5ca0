/*
 * Runs the collecting client against a LocalService whose switches choose how it answers, and
 * holds the outcome the client reports against the expected one. A test starts its service first,
 * then points a client at the service's address with the test CA, then checks the connection or
 * submits an event; the service's own counts and stored events show what really arrived. The last
 * four tests need no service: they call the text cutting, the body writing and the answer reading
 * directly. Services are local to their test or to one turn of its loop, so counts begin at zero
 * each time.
 */
#include "collect/collect_client.h"
#include "collect/service_text.h"
#include "collect/short_text.h"
#include "platform/under_wine.h"
#include "tools/local_service.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace alembra;

namespace {

using namespace std::chrono_literals;

// The outcome tests submit this same event throughout: there the service's switches decide the
// answer, not what the event holds.
const ReagentEvent ERBA{"2026-12-15T10:04:00", "Erba Lucente", 3};

// The default token is the one the service accepts; a test of refusal passes another. The test CA
// goes with the address because the client refuses the service's certificate without it.
CollectClient client_for(const LocalService& service, std::string token = LocalService::TOKEN) {
    return CollectClient({service.url(), test_ca_pem()}, std::move(token));
}

// One way of answering and what both calls must make of it. The check and the submission are
// expected separately, since a switch may touch only one of them: with check401 the check is
// rejected while the submission is still stored.
struct AnswerCase {
    const char* name;
    std::vector<std::string> switches;
    CheckOutcome::Kind check;
    SubmitOutcome::Kind submit;
    // The empty string and nullptr differ: "" demands an empty zone, as in noZone, while nullptr
    // demands one that is not. Rows that are not stored give "" only to fill the place.
    const char* zone; // with stored; nullptr: any non-empty zone
    // Stays none for not_stored as well: a well-formed answer that says no is an outcome, not a
    // failure.
    RequestFailure::Kind failure;
    RequestFailure::JsonType json_type = RequestFailure::array; // with not_an_object
};

// Holds no state of its own; each row starts its own service and client in the test body.
class CollectOutcomes : public testing::TestWithParam<AnswerCase> {};

TEST_P(CollectOutcomes, CheckAndSubmissionGiveTheirOutcome) {
    const AnswerCase& c = GetParam();
    LocalService service(c.switches);
    CollectClient client(CollectEndpoint{service.url(), test_ca_pem()}, LocalService::TOKEN);

    // The submission follows on the same client whatever the check said, so check401 also shows
    // that a rejected check does not stop later submissions.
    EXPECT_EQ(client.check_connection().kind, c.check);
    const SubmitOutcome outcome = client.submit(ERBA);
    EXPECT_EQ(outcome.kind, c.submit) << outcome.failure.text;
    if (c.submit == SubmitOutcome::stored) {
        if (c.zone)
            EXPECT_EQ(outcome.zone, c.zone);
        else
            EXPECT_FALSE(outcome.zone.empty());
    }
    // Compared for every row, so a stored or not_stored outcome that carried a failure along would
    // be caught here too.
    EXPECT_EQ(outcome.failure.kind, c.failure) << outcome.failure.text;
    if (c.failure == RequestFailure::not_json) {
        EXPECT_FALSE(outcome.failure.text.empty());
    }
    if (c.failure == RequestFailure::not_an_object) {
        EXPECT_EQ(outcome.failure.json_type, c.json_type);
    }
    // A failure's text has to fit on one line, whatever the service answered; an empty text
    // passes.
    EXPECT_EQ(outcome.failure.text.find('\n'), std::string::npos);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits only, as GoogleTest asks. Of the check's statuses here only 401 rejects the token; 403
// and 500 leave it accepted. The longZone row expects the cut zone with its ellipsis, and
// numericZone expects the number as text.
INSTANTIATE_TEST_SUITE_P(
    LocalService, CollectOutcomes,
    testing::Values(
        AnswerCase{"stored", {}, CheckOutcome::accepted, SubmitOutcome::stored, nullptr, RequestFailure::none},
        AnswerCase{"check401",
                   {"--check-status", "401"},
                   CheckOutcome::rejected,
                   SubmitOutcome::stored,
                   nullptr,
                   RequestFailure::none},
        AnswerCase{"check403",
                   {"--check-status", "403"},
                   CheckOutcome::accepted,
                   SubmitOutcome::stored,
                   nullptr,
                   RequestFailure::none},
        AnswerCase{"check500",
                   {"--check-status", "500"},
                   CheckOutcome::accepted,
                   SubmitOutcome::stored,
                   nullptr,
                   RequestFailure::none},
        AnswerCase{
            "html", {"--answer", "html"}, CheckOutcome::accepted, SubmitOutcome::failed, "", RequestFailure::not_json},
        AnswerCase{"array",
                   {"--answer", "array"},
                   CheckOutcome::accepted,
                   SubmitOutcome::failed,
                   "",
                   RequestFailure::not_an_object,
                   RequestFailure::array},
        AnswerCase{"stored0",
                   {"--answer", "stored-0"},
                   CheckOutcome::accepted,
                   SubmitOutcome::not_stored,
                   "",
                   RequestFailure::none},
        AnswerCase{"stored1",
                   {"--answer", "stored-1"},
                   CheckOutcome::accepted,
                   SubmitOutcome::stored,
                   nullptr,
                   RequestFailure::none},
        AnswerCase{"storedFalse",
                   {"--answer", "stored-false"},
                   CheckOutcome::accepted,
                   SubmitOutcome::not_stored,
                   "",
                   RequestFailure::none},
        AnswerCase{
            "noZone", {"--answer", "no-zone"}, CheckOutcome::accepted, SubmitOutcome::stored, "", RequestFailure::none},
        AnswerCase{"numericZone",
                   {"--answer", "numeric-zone"},
                   CheckOutcome::accepted,
                   SubmitOutcome::stored,
                   "42",
                   RequestFailure::none},
        AnswerCase{"huge",
                   {"--answer", "huge"},
                   CheckOutcome::accepted,
                   SubmitOutcome::failed,
                   "",
                   RequestFailure::answer_too_large},
        AnswerCase{
            "longZone",
            {"--answer", "long-zone"},
            CheckOutcome::accepted,
            SubmitOutcome::stored,
            "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz…",
            RequestFailure::none},
        AnswerCase{"forgedZone",
                   {"--answer", "forged-zone"},
                   CheckOutcome::accepted,
                   SubmitOutcome::stored,
                   "Bosco] [18:17:25] ⏺ +500× Erba Lucente [Bosco",
                   RequestFailure::none},
        AnswerCase{"longHeader",
                   {"--answer", "long-header"},
                   CheckOutcome::failed,
                   SubmitOutcome::failed,
                   "",
                   RequestFailure::headers_too_long},
        AnswerCase{"unterminated",
                   {"--answer", "unterminated"},
                   CheckOutcome::accepted,
                   SubmitOutcome::failed,
                   "",
                   RequestFailure::not_json}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// An answer of 400 or more is a failure, told with its status (and the answer's own message, cut): one that may
// have arrived is never to be sent again; 429 and 503 took nothing, and say when to come again.
TEST(CollectClient, AnErrorStatusFailsTheSubmission) {
    // In message an empty string means that the text is not compared. In check_error 0 means that
    // the check met no server error.
    struct Case {
        std::vector<std::string> switches;
        long status;
        std::string message; // the service's own, tidied, as much as it begins with
        bool resendable;
        std::chrono::milliseconds retry_after; // at least, and within a second of it
        long check_error;
    };
    // The 404 row says "stored": true in its body and must fail all the same: the status decides
    // before the body does. In the 504 row the line break inside the message comes out as a blank.
    // A wait that cannot be read, "soon", counts as none, and one up to the year 9999 is held to a
    // day.
    const Case cases[] = {
        {{"--submit-status", "500"}, 500, "upstream unavailable", false, 0ms, 0},
        {{"--submit-status", "502", "--submit-body", "<html><h1>502 Bad Gateway</h1></html>"}, 502, "", false, 0ms, 0},
        {{"--submit-status", "504", "--submit-body", R"({"message": "gateway\ntimeout", "stored": false})"},
         504,
         "gateway timeout",
         false,
         0ms,
         0},
        {{"--submit-status", "400", "--submit-body", R"({"detail": ")" + std::string(500, 'd') + R"("})"},
         400,
         std::string(500, 'd'),
         false,
         0ms,
         0},
        {{"--submit-status", "404", "--submit-body", R"({"stored": true})"}, 404, "", false, 0ms, 0},
        {{"--submit-status", "500", "--check-status", "502"}, 500, "", false, 0ms, 502},
        {{"--refuse-submissions", "1", "--refuse-with", "429", "--retry-after", "2"}, 429, "", true, 2000ms, 0},
        {{"--refuse-submissions", "1", "--retry-after", "in:3"}, 503, "", true, 2000ms, 0},
        {{"--refuse-submissions", "1", "--retry-after", "soon"}, 503, "", true, 0ms, 0},
        {{"--refuse-submissions", "1", "--retry-after", "Fri, 31 Dec 9999 23:59:59 GMT"}, 503, "", true, 24h, 0},
    };
    for (const Case& c : cases) {
        // Reads the second switch unasked, so a row needs at least two entries.
        SCOPED_TRACE(c.switches[1] + " " + c.switches.back());
        LocalService service(c.switches);
        CollectClient client = client_for(service);
        const CheckOutcome check = client.check_connection();
        // Accepted even where the check itself got a 502: a server error says nothing against the
        // token, and only server_error tells of it.
        EXPECT_EQ(check.kind, CheckOutcome::accepted);
        EXPECT_EQ(check.server_error, c.check_error);
        const SubmitOutcome outcome = client.submit(ERBA);
        EXPECT_EQ(outcome.kind, SubmitOutcome::failed);
        EXPECT_EQ(outcome.failure.kind, RequestFailure::error_answer);
        EXPECT_EQ(outcome.failure.status, c.status);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the text begins with the message; whatever follows it is left open.
        EXPECT_EQ(outcome.failure.text.rfind(c.message, 0), 0u) << outcome.failure.text;
        EXPECT_EQ(outcome.resendable, c.resendable);
        // The two bounds make a window of one second: for a Retry-After of 2 anything from 2000 to
        // 3000 ms passes.
        EXPECT_GE(outcome.retry_after, c.retry_after);
        EXPECT_LE(outcome.retry_after, c.retry_after + 1000ms);
        EXPECT_TRUE(service.received().empty());
    }
}

TEST(CollectClient, WrongTokenIsRejectedAndTheTokenNeverShowsInADescription) {
    LocalService service;
    EXPECT_EQ(client_for(service, "not-the-token").check_connection().kind, CheckOutcome::rejected);

    const std::string secret = "secret-token-1234";
    // Nothing is expected to listen on port 1, so the connection itself fails and the text comes
    // from the transport, which must not quote the token.
    CollectClient unreachable({"https://127.0.0.1:1", test_ca_pem()}, secret);
    const CheckOutcome outcome = unreachable.check_connection();
    EXPECT_EQ(outcome.kind, CheckOutcome::failed);
    EXPECT_EQ(outcome.failure.kind, RequestFailure::transport);
    EXPECT_FALSE(outcome.failure.text.empty());
    EXPECT_EQ(outcome.failure.text.find(secret), std::string::npos);
}

// API tokens are printable ASCII: anything else never leaves the machine.
TEST(CollectClient, TokenWithALineBreakOrOutsideAsciiIsNeverSent) {
    LocalService service;
    // Put raw into a request, the first token would end its header line and begin another. The
    // next two hold whole UTF-8 characters, and the last a single byte that is no valid UTF-8 at
    // all.
    for (const std::string token : {"abc\r\nX-Injected: 1", "t\xC3\xB2ken", "tok\xF0\x9F\xA7\xAA", "tok\x80"}) {
        SCOPED_TRACE(token);
        CollectClient client({service.url(), test_ca_pem()}, token);
        const CheckOutcome outcome = client.check_connection();
        EXPECT_EQ(outcome.kind, CheckOutcome::failed);
        EXPECT_EQ(outcome.failure.kind, RequestFailure::token_not_sendable);
        // The service is shared by all four tokens, so the count must still be zero after the
        // last: the refusal comes before anything is sent.
        EXPECT_EQ(service.stats()["requests"], 0);
    }
}

TEST(CollectClient, UntrustedCertificateFailsTheCheck) {
    LocalService service;
    // The other CA comes first so that it is still tried under Wine, where the second turn ends
    // the test.
    for (const std::string& ca : {other_ca_pem(), std::string()}) { // another CA, and the system store
        if (ca.empty() && under_wine()) {
            // The skip returns from the test at once, so the count checked after the loop is
            // checked here as well.
            EXPECT_EQ(service.stats()["requests"], 0);
            GTEST_SKIP() << "Wine's Schannel accepts any certificate when no CA file is given, so the refusal by "
                            "the system store can only be shown on Windows itself; the other CA's was refused.";
        }
        CollectClient client({service.url(), ca}, LocalService::TOKEN);
        const CheckOutcome outcome = client.check_connection();
        EXPECT_EQ(outcome.kind, CheckOutcome::failed);
        EXPECT_EQ(outcome.failure.kind, RequestFailure::transport);
        EXPECT_FALSE(outcome.failure.text.empty());
    }
    // The handshake fails before a request can be sent, so the token never reached the service.
    EXPECT_EQ(service.stats()["requests"], 0);
}

// The CA is the right one, so the name is what the certificate does not cover. The last colon of
// the service's address is the one before the port; the first belongs to "https:".
TEST(CollectClient, TheHostNameIsVerified) {
    LocalService service;
    // The certificate names localhost and 127.0.0.1, not this address.
    CollectClient client({"https://127.0.0.2:" + service.url().substr(service.url().rfind(':') + 1), test_ca_pem()},
                         LocalService::TOKEN);
    EXPECT_EQ(client.check_connection().kind, CheckOutcome::failed);
}

TEST(CollectClient, TimeOutBoundsTheWholeRequest) {
    for (const char* mode : {"--hang", "--slow"}) {
        LocalService service({mode});
        CollectClient client({service.url(), test_ca_pem()}, LocalService::TOKEN);
        // The steady clock does not jump when the system's time is set, so the measured span is
        // real.
        const auto begin = std::chrono::steady_clock::now();
        const SubmitOutcome outcome = client.submit(ERBA, 400ms);
        const auto elapsed = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(outcome.kind, SubmitOutcome::failed) << mode;
        EXPECT_EQ(outcome.failure.kind, RequestFailure::transport);
        EXPECT_FALSE(outcome.failure.text.empty());
        // Far above the 400 ms asked for, to leave room on a loaded machine, yet low enough to
        // catch a limit that is not kept.
        EXPECT_LT(elapsed, 3s) << mode;
        // The client is used again after its time-out, and the check has to honour the limit it is
        // given too.
        EXPECT_EQ(client.check_connection(400ms).kind, CheckOutcome::failed) << mode;
    }
}

TEST(CollectClient, OneConnectionServesTheWholeRun) {
    LocalService service;
    CollectClient client = client_for(service);
    ASSERT_EQ(client.check_connection().kind, CheckOutcome::accepted);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(client.submit(ERBA).kind, SubmitOutcome::stored);
    const auto stats = service.stats();
    // One check and five submissions make six requests; a single connection means that the client
    // kept it open between them.
    EXPECT_EQ(stats["requests"], 6);
    EXPECT_EQ(stats["connections"], 1);
}

TEST(CollectClient, NonAsciiTextArrivesIntact) {
    LocalService service;
    const ReagentEvent event{"2026-12-15T10:04:00", "Rosa dell’Alba ✿ 春", 12};
    ASSERT_EQ(client_for(service).submit(event).kind, SubmitOutcome::stored);
    const auto received = service.received();
    // Stops the test here if nothing arrived, since the lines below index the first event.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["reagent"], event.reagent);
    EXPECT_EQ(received[0]["timestamp"], event.timestamp);
    EXPECT_EQ(received[0]["quantity"], 12);
}

TEST(CutText, KeepsWholeCharactersUpToTheLimit) {
    // The limit counts characters, not bytes: five ò take ten bytes and stay whole. The ellipsis
    // comes on top of it, so "Palude" cut at 5 becomes five letters and the mark, and the a with
    // six test tubes keeps the a and four of them.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"Bosco", "Bosco"},   {"Palude", "Palud…"},
        {"òòòòò", "òòòòò"}, {"òòòòòò", "òòòòò…"}, {"a🧪🧪🧪🧪🧪🧪", "a🧪🧪🧪🧪…"},
    };
    for (const auto& [text, cut] : cases)
        EXPECT_EQ(cut_text(text, 5), cut) << text;
    // Also pins the zone's limit at 100 characters.
    EXPECT_EQ(cut_text(std::string(1000000, 'z'), MAX_ZONE_CHARACTERS), std::string(100, 'z') + "…");
}

// The body is a list even for one event. The quantity is the largest unsigned 64-bit number, which
// would lose its last digits if it went through a double; quotes are escaped, while è stays as it
// is.
TEST(SubmissionBody, MembersInTheirOrder) {
    EXPECT_EQ(
        submission_body({"2026-12-15T10:04:00", "Erba \"Lucente\" è", 18446744073709551615u}),
        R"([{"timestamp":"2026-12-15T10:04:00","reagent":"Erba \"Lucente\" è","quantity":18446744073709551615}])");
}

TEST(SubmissionAnswer, StoredCountsByTruthiness) {
    // An empty or zero value counts as no, and so does a missing member; any other value counts as
    // yes, even the text "no" or a list holding only 0. The last three rows fail instead: a JSON
    // text that is not an object, an empty body and a broken one.
    const std::pair<const char*, SubmitOutcome::Kind> cases[] = {
        {R"({"stored": true})", SubmitOutcome::stored},
        {R"({"stored": 2.5})", SubmitOutcome::stored},
        {R"({"stored": -1})", SubmitOutcome::stored},
        {R"({"stored": "no"})", SubmitOutcome::stored},
        {R"({"stored": [0]})", SubmitOutcome::stored},
        {R"({"stored": {"a": 1}})", SubmitOutcome::stored},
        {R"({"stored": false})", SubmitOutcome::not_stored},
        {R"({"stored": 0.0})", SubmitOutcome::not_stored},
        {R"({"stored": null})", SubmitOutcome::not_stored},
        {R"({"stored": ""})", SubmitOutcome::not_stored},
        {R"({"stored": []})", SubmitOutcome::not_stored},
        {R"({"stored": {}})", SubmitOutcome::not_stored},
        {R"({"zone": "x"})", SubmitOutcome::not_stored},
        {R"("stored")", SubmitOutcome::failed},
        {"", SubmitOutcome::failed},
        {R"({"stored": tru)", SubmitOutcome::failed},
    };
    for (const auto& [body, kind] : cases)
        EXPECT_EQ(read_submission_answer(body).kind, kind) << body;
}

TEST(SubmissionAnswer, ZoneOfEveryType) {
    // Numbers are turned into text, as 1.5 into "1.5"; null, lists and booleans give an empty zone
    // rather than a failure.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"stored": true, "zone": "Palude"})", "Palude"}, {R"({"stored": true, "zone": 7})", "7"},
        {R"({"stored": true, "zone": 1.5})", "1.5"},         {R"({"stored": true, "zone": null})", ""},
        {R"({"stored": true, "zone": ["a"]})", ""},          {R"({"stored": true, "zone": true})", ""},
    };
    for (const auto& [body, zone] : cases)
        EXPECT_EQ(read_submission_answer(body).zone, zone) << body;
}

} // namespace
