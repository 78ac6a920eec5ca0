#pragma once

#include <string>

namespace alembra {

// Why a request to the service failed, as the client knows it: named here, worded by the window.
struct RequestFailure {
    enum Kind {
        none,
        no_client,          // libcurl gave no handle
        token_not_sendable, // the token holds characters a header cannot carry
        answer_too_large,   // the answer passed CollectClient::MAX_ANSWER_BYTES
        headers_too_long,   // an answer header passed libcurl's limit
        transport,          // the request or its answer did not get through: libcurl's code and description
        error_answer,       // the service answered an error status, with or without a message of its own
        not_json,           // the answer is no JSON: the reader's description
        not_an_object,      // the answer is JSON, but no object: which type it is
    };
    // What the answer was instead of an object.
    enum JsonType { array, string, boolean, null, number };

    Kind kind = none;
    // What came with the failure, tidied and without the token: libcurl's description (transport), the service's
    // message (error_answer; empty when it gave none), the JSON reader's (not_json). Empty for the other kinds.
    std::string text{};
    long status = 0;            // with error_answer
    int transport_code = 0;     // with transport: libcurl's CURLcode
    JsonType json_type = array; // with not_an_object
    bool operator==(const RequestFailure&) const = default;
};

} // namespace alembra
