#include "delivery/delivery_store.h"
#include "delivery/sha256.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace alembra;

namespace {

constexpr const char* DAY1 = "2026_12_15_journal.txt";

// The store as the program keeps it: the one on its way when the program ended is reported once and never sent
// again; a file that is not a state file reads as an empty state.
TEST(DeliveryStore, OneOnItsWayWhenTheProgramEndedIsGivenOnceAndNotResent) {
    TempDir dir;
    const auto file = dir / "agent_state.json";
    const auto died = dir / "died.json";
    const auto died_again = dir / "died_again.json";
    const RunFlag running{true};
    const WaitingEvent first{"hash", {"2026-12-15T10:04:00", "Erba", 3}};
    const WaitingEvent second{"hash", {"2026-12-15T10:05:00", "Radice", 1}};
    {
        DeliveryStore store(file);
        store.enqueue(running, std::nullopt, first);
        store.enqueue(running, std::nullopt, second);
        const auto ticket = store.begin_resend(running, "hash");
        ASSERT_TRUE(ticket);
        EXPECT_EQ(ticket->waiting(), first);
        std::filesystem::copy_file(file, died); // the program dies here, first on its way
    }
    {
        DeliveryStore store(died); // started and closed again without a run: nothing was reported yet
    }
    {
        DeliveryStore store(died);
        EXPECT_EQ(store.take_interrupted(), first);
        EXPECT_EQ(store.take_interrupted(), std::nullopt);
        const auto ticket = store.begin_resend(running, "hash");
        ASSERT_TRUE(ticket);
        EXPECT_EQ(ticket->waiting(), second);
        std::filesystem::copy_file(died, died_again);
    }
    {
        DeliveryStore again(died_again);
        EXPECT_EQ(again.take_interrupted(), second);
        EXPECT_EQ(again.waiting("hash"), 0u);
    }

    // Every change is a line of its own: a last line cut short by a crash leaves the one before it in force.
    DeliveryState earlier;
    earlier.outbox.push_back(second);
    std::string error;
    ASSERT_TRUE(replace_file_contents(file, serialize_delivery_state(earlier) + "\n{\"outbox\": [{\"tok", error));
    EXPECT_EQ(load_delivery_state(file), earlier);

    for (const char* text : {"", "\n", "[]", "{\"outbox\": 5}", "{\"in_flight\": {\"token\": 1}}", "\xff\xfe"}) {
        ASSERT_TRUE(replace_file_contents(file, text, error));
        EXPECT_EQ(load_delivery_state(file), DeliveryState{}) << text;
    }
}

// The file grows by a line per change and goes back to one line once it is large: what it says stays the same.
TEST(DeliveryStore, TheFileStaysSmallAndSaysTheLastState) {
    TempDir dir;
    const auto file = dir / "agent_state.json";
    const RunFlag running{true};
    DeliveryStore store(file);
    for (std::uint64_t i = 1; i <= 8000; ++i)
        store.save_position(running, SavedPosition{"hash", "folder", DAY1, i, 1, 2});
    EXPECT_LE(std::filesystem::file_size(file), 1024u * 1024u);
    ASSERT_TRUE(load_delivery_state(file).position);
    EXPECT_EQ(load_delivery_state(file).position->offset, 8000u);
    EXPECT_EQ(store.take_write_error(), std::nullopt);
}

// Two copies of the program beside one state file, one after the other: the second starts from what the first
// left, not from what it read when it opened, and the first one's waiting gatherings stay.
TEST(DeliveryStore, ARunStartsFromTheFileAsItIsNow) {
    TempDir dir;
    const auto file = dir / "agent_state.json";
    const RunFlag running{true};
    const WaitingEvent first{"hash", {"2026-12-15T10:04:00", "Erba", 3}};
    const WaitingEvent second{"hash", {"2026-12-15T10:05:00", "Radice", 1}};
    DeliveryStore idle_copy(file);
    {
        DeliveryStore other_copy(file);
        other_copy.begin_run();
        other_copy.save_position(running, SavedPosition{"hash", "folder", DAY1, 120, 1, 2});
        other_copy.enqueue(running, std::nullopt, first);
    }
    idle_copy.begin_run();
    ASSERT_TRUE(idle_copy.saved_position("hash", "folder"));
    EXPECT_EQ(idle_copy.saved_position("hash", "folder")->offset, 120u);
    EXPECT_EQ(idle_copy.enqueue(running, std::nullopt, second), 2u);
    EXPECT_EQ(load_delivery_state(file).outbox, (std::vector<WaitingEvent>{first, second}));
}

TEST(DeliveryStore, AStoppedRunChangesNothing) {
    TempDir dir;
    const auto file = dir / "agent_state.json";
    DeliveryStore store(file);
    const RunFlag stopped{false};
    const WaitingEvent waiting{"hash", {"2026-12-15T10:04:00", "Erba", 3}};
    const auto start = store.begin_send(stopped, std::nullopt, waiting);
    EXPECT_FALSE(start.ticket);
    EXPECT_EQ(start.queued, 0u);
    EXPECT_EQ(store.enqueue(stopped, std::nullopt, waiting), 0u);
    store.save_position(stopped, SavedPosition{"hash", "folder", DAY1, 10, 1, 2});
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(store.waiting("hash"), 0u);
}

// A ticket ends the send one way or another: waiting again puts the gathering first in line, and a ticket dropped
// without an ending gives it up (it may have arrived), so that nothing stays marked as on its way.
TEST(DeliveryStore, ATicketAlwaysEndsTheSend) {
    TempDir dir;
    const auto file = dir / "agent_state.json";
    const RunFlag running{true};
    const WaitingEvent first{"hash", {"2026-12-15T10:04:00", "Erba", 3}};
    const WaitingEvent second{"hash", {"2026-12-15T10:05:00", "Radice", 1}};
    DeliveryStore store(file);
    {
        auto start = store.begin_send(running, std::nullopt, first);
        ASSERT_TRUE(start.ticket);
        EXPECT_EQ(load_delivery_state(file).in_flight, first);
        EXPECT_EQ(start.ticket->wait_again(), 1u);
    }
    EXPECT_EQ(store.begin_send(running, std::nullopt, second).queued, 2u); // behind the one that waits
    EXPECT_EQ(load_delivery_state(file).outbox, (std::vector<WaitingEvent>{first, second}));
    {
        const auto dropped = store.begin_resend(running, "hash");
        ASSERT_TRUE(dropped);
        EXPECT_EQ(dropped->waiting(), first);
    }
    const DeliveryState left = load_delivery_state(file);
    EXPECT_EQ(left.in_flight, std::nullopt);
    EXPECT_EQ(left.outbox, std::vector<WaitingEvent>{second});
}

TEST(Sha256, KnownDigests) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"}, // one block
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"}, // two
        {std::string(1000, 'x'), "44f8354494a5ba03ba1792a8d3e9c534c47a9181980fde7a3f44b06ef2ae7c7f"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(sha256_hex(text), digest) << text.size();
}

} // namespace
