#include "collect/curl_handle.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace alembra;

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    CurlGlobal curl;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
