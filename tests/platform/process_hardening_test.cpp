#include "platform/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace alembra;

namespace {

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// A process started as the agent starts hardens itself: every step succeeds, and on Linux the system says that
// it is not dumpable (no core file, no same-user ptrace or /proc/<pid>/mem) and that its core limit is 0 for good;
// on Windows, that a crash shows no dialog.
TEST(ProcessHardening, AStartedProcessIsHardened) {
    TempDir dir;
    const auto report = dir / "report.txt";
    const std::filesystem::path self = current_executable();
    std::filesystem::path program = self.parent_path() / "process_hardening_probe";
    program += self.extension(); // .exe on Windows
    ChildProcess probe;
    ASSERT_TRUE(probe.start(program, {report.string()}, dir.path()));
    EXPECT_EQ(probe.wait(), 0) << read_text(report);
    std::string expected = "hardened\n";
#ifdef __linux__
    expected += "dumpable 0\ncore 0 0\n";
#endif
#ifdef _WIN32
    expected += "no fault dialog 1\n";
#endif
    EXPECT_EQ(read_text(report), expected);
}
