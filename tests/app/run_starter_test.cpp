#include "app/run_starter.h"
#include "delivery/sha256.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace alembra;

namespace {

using namespace std::chrono_literals;

// The answer of a look, waited for on the test's thread.
class LookAnswer {
public:
    std::function<void(RunStarter::Looked)> receiver() {
        return [this](RunStarter::Looked looked) {
            {
                std::lock_guard lock(mutex_);
                looked_ = std::move(looked);
            }
            came_.notify_all();
        };
    }
    std::optional<RunStarter::Looked> wait() {
        std::unique_lock lock(mutex_);
        came_.wait_for(lock, 10s, [&] { return looked_.has_value(); });
        return std::move(looked_);
    }

private:
    std::mutex mutex_;
    std::condition_variable came_;
    std::optional<RunStarter::Looked> looked_;
};

// A starter whose runs ask a service where nothing listens.
class RunStarterTest : public ::testing::Test {
protected:
    RunStarterTest()
        : sessions_(std::make_shared<FolderSessions>(states_.path(), std::filesystem::path())),
          starter_(WatcherOptions{{"https://127.0.0.1:9", {}}, WatcherTimings{}}, sessions_) {}

    RunStarter::Looked looked_at(const std::string& folder) {
        LookAnswer answer;
        EXPECT_EQ(starter_.look("il-token", folder, answer.receiver()), RunStarter::LookBegun::begun);
        std::optional<RunStarter::Looked> looked = answer.wait();
        EXPECT_TRUE(looked) << "no answer";
        return looked ? std::move(*looked) : RunStarter::Looked{};
    }

    TempDir states_, journal_;
    std::shared_ptr<FolderSessions> sessions_;
    RunStarter starter_;
};

TEST(RunStarterFields, EachMissingOrUnsendableFieldRefusesTheStart) {
    using Refusal = RunStarter::FieldsRefusal;
    struct Case {
        std::string token, folder;
        std::optional<Refusal> refused;
    };
    const Case cases[] = {
        {"", "/journal", Refusal::token_missing},
        {"", "", Refusal::token_missing},
        {"un\ntoken", "/journal", Refusal::token_invalid_characters},
        {"il-token", "", Refusal::folder_missing},
        {"il-token", "/journal", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token + " | " + c.folder);
        EXPECT_EQ(RunStarter::check_fields(c.token, c.folder), c.refused);
    }
}

TEST_F(RunStarterTest, AFolderThatIsNotOneIsRefused) {
    const RunStarter::Looked looked = looked_at((journal_ / "missing").string());
    EXPECT_FALSE(looked.opened);
    const auto refused = starter_.refusal(looked);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, RunStarter::FolderRefusal::not_a_folder);
    EXPECT_FALSE(starter_.looking());
}

// Another copy of the program follows the folder: two agents on one folder would send every gathering twice.
TEST_F(RunStarterTest, AFolderAnotherAgentFollowsIsRefused) {
    FolderSessions other(states_.path(), {});
    const FolderSessions::Opened held = other.open(journal_.path());
    ASSERT_TRUE(held.session);
    const auto refused = starter_.refusal(looked_at(journal_.path().string()));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, RunStarter::FolderRefusal::taken_elsewhere);
}

// One look at a time: a second press while the first folder is looked at begins nothing.
TEST_F(RunStarterTest, OneLookAtATime) {
    LookAnswer first;
    ASSERT_EQ(starter_.look("il-token", journal_.path().string(), first.receiver()), RunStarter::LookBegun::begun);
    EXPECT_TRUE(starter_.looking());
    EXPECT_EQ(starter_.look("il-token", journal_.path().string(), [](RunStarter::Looked) {}),
              RunStarter::LookBegun::already_looking);
    const std::optional<RunStarter::Looked> looked = first.wait();
    ASSERT_TRUE(looked);
    EXPECT_FALSE(starter_.refusal(*looked));
    EXPECT_FALSE(starter_.looking());
}

// An accepted folder's run: its worker holds the folder, knows its token by hash only, and tells what it does.
TEST_F(RunStarterTest, AnAcceptedFolderGetsARunningWorker) {
    RunStarter::Looked looked = looked_at(journal_.path().string());
    ASSERT_FALSE(starter_.refusal(looked));
    auto reporter = std::make_shared<RecordingReporter>();
    SharedRunFlag told_flag;
    RunStarter::Launched launched = starter_.launch(std::move(looked), [&](const SharedRunFlag& run) {
        told_flag = run;
        return reporter;
    });
    ASSERT_TRUE(launched.run);
    EXPECT_EQ(launched.error, "");
    EXPECT_EQ(told_flag, launched.run->active);
    EXPECT_EQ(launched.run->token_hash, sha256_hex("il-token"));
    EXPECT_EQ(launched.run->folder, journal_.path().string());
    EXPECT_TRUE(reporter->wait_for<ConnectionChecked>()) << "the worker did not run";
    // While the run lasts, its folder is its own.
    FolderSessions other(states_.path(), {});
    EXPECT_FALSE(other.open(journal_.path()).session);
    launched.run.reset();
}

} // namespace
