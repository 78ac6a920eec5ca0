/*
 * Runs GoogleTest with SIGPIPE ignored, so writing to a closed socket returns an error instead of
 * killing the process.
 */
#include "collect/curl_handle.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace alembra;

int main(int argc, char** argv) {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    CurlGlobal curl;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
