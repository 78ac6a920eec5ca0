#include "platform/program_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace alembra;

namespace {

TEST(ProgramPaths, TheProgramsOwnFileIsThisTest) {
    const std::filesystem::path self = executable_path();
    ASSERT_FALSE(self.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(self));
    EXPECT_EQ(self.stem().string().rfind("program_paths_test", 0), 0u) << self;
}

#ifdef __linux__
// The distribution's own bundle, named to libcurl: a libcurl built for another distribution (the self-contained
// archive's) would look for it elsewhere.
TEST(ProgramPaths, TheSystemsBundleIsTheFileThisSystemKeeps) {
    const std::string& bundle = system_ca_bundle();
    if (!std::filesystem::is_regular_file("/etc/ssl/certs/ca-certificates.crt"))
        GTEST_SKIP() << "no Debian-placed bundle on this machine";
    EXPECT_EQ(bundle, "/etc/ssl/certs/ca-certificates.crt");
}
#endif

} // namespace
