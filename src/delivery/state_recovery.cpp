#include "delivery/state_recovery.h"

#include "delivery/own_state.h"
#include "platform/boot_clock.h"
#include "platform/file_io.h"
#include "platform/utf8_path.h"

#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

namespace alembra {

namespace {

constexpr std::size_t READ_CHUNK = 256 * 1024;

std::string now_for_file_name() {
    const std::tm now = local_time_now();
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                  now.tm_hour, now.tm_min, now.tm_sec);
    return text;
}

// The whole file, or why not.
struct WholeFile {
    std::optional<std::string> text;
    StateCause failure{};
};

WholeFile read_whole(const std::filesystem::path& file) {
    const StateCause too_large{.kind = StateCause::file_too_large, .mib = StateLog::MAX_FILE_BYTES >> 20};
    ReadOnlyFile in;
    if (const FileOutcome opened = in.open(file); !opened)
        return {std::nullopt, system_cause(opened.error, opened.code)};
    if (const FileResult<std::uint64_t> size = in.size(); size && size.value > StateLog::MAX_FILE_BYTES)
        return {std::nullopt, too_large};
    std::string text;
    const auto chunk = std::make_unique<char[]>(READ_CHUNK);
    const ChunkedRead read = read_in_chunks(in, chunk.get(), READ_CHUNK, [&](std::string_view got) {
        if (text.size() + got.size() > StateLog::MAX_FILE_BYTES) return false;
        text.append(got);
        return true;
    });
    if (read.ended == ChunkedRead::failed) return {std::nullopt, system_cause(read.failure.error, read.failure.code)};
    if (read.ended == ChunkedRead::stopped) return {std::nullopt, too_large};
    return {std::move(text)};
}

// The file is used for what still reads; a copy of it as it was found is kept beside it, and said so.
void keep_torn_copy(const std::filesystem::path& file, const TornStretches& torn, KeptState& kept) {
    std::filesystem::path aside = file;
    aside += ".torn-" + now_for_file_name();
    std::error_code copied;
    std::filesystem::copy_file(file, aside, copied);
    StateProblem problem{StateProblem::torn};
    if (copied)
        problem.keeping_error = copied.message();
    else
        problem.kept_as = utf8_from_path(aside.filename());
    problem.first_line = torn.first_line;
    problem.last_line = torn.last_line;
    problem.lost_gatherings = torn.lost_gatherings;
    kept.problem = std::move(problem);
}

// Reads log's file into kept: a missing file leaves it as it is, one that is not a state file is moved aside.
void open_file(StateLog& log, KeptState& kept) {
    const std::filesystem::path& file = log.file();
    if (file.empty()) return;
    if (const FileOutcome own = check_own_state(file); !own) { // neither read nor written while it is not
        log.failed(system_cause(own));
        kept.unread = true;
        return;
    }
    log.rewrite_before_appending(); // the first write makes the file, or rewrites it: it may end in a line cut short
    const FileResult<PathInfo> examined = examine_path(file);
    if (!examined) {
        // Neither read nor replaced: what it holds stays, nothing is sent meanwhile, and it is read again first.
        log.failed(system_cause(examined.error, examined.code));
        kept.unread = true;
        return;
    }
    if (examined.value.kind == PathInfo::missing) return;
    std::optional<DeliveryState> read;
    StateCause error;
    TornStretches torn;
    if (examined.value.kind != PathInfo::file) {
        error.kind = StateCause::not_a_file;
    } else if (WholeFile whole = read_whole(file); !whole.text) {
        error = std::move(whole.failure);
    } else {
        const std::string& text = *whole.text;
        read = read_state_records(text, error, &torn);
        log.found(text.size(), !torn.ends_cut && !text.empty() && text.back() == '\n');
    }
    if (!read) {
        std::filesystem::path aside = file;
        aside += ".broken-" + now_for_file_name();
        std::error_code moved;
        std::filesystem::rename(file, aside, moved);
        kept.problem =
            StateProblem{StateProblem::unreadable, error, moved ? std::string() : utf8_from_path(aside.filename()),
                         moved ? moved.message() : std::string()};
        if (moved) { // never written over: what it holds may still be needed
            log.failed(system_cause(moved.message(), moved.value()));
            kept.unread = true;
        }
        return;
    }
    kept.state = std::move(*read);
    if (torn.first_line) keep_torn_copy(file, torn, kept);
    const std::string boot = boot_session();
    // Within the boot that wrote them, records that were appended but not flushed are all there (the program ended,
    // the system did not): one taken to be sent whose request never started certainly did not arrive, and waits
    // again. After another boot (a power cut, a crash of the system) none of that can be told: every one on its
    // way may have arrived.
    const bool same_boot = !boot.empty() && kept.state.boot == boot;
    kept.state.boot = boot;
    bool sent_again = false;
    for (auto& [number, gathering] : kept.state.gatherings) {
        if (!gathering.on_its_way) continue;
        if (gathering.sent || !same_boot) {
            gathering.sent = true; // kept in the file, as unknown, until it has been told
            kept.interrupted.push_back(number);
        } else {
            gathering.on_its_way = false;
            sent_again = true;
        }
    }
    // Those that wait again do so on the disk at once: should the machine stop before anything else is written,
    // they must not read as on their way.
    if (sent_again && !log.rewrite(kept.state) && !log.error()) {
        std::string records;
        for (const auto& [number, gathering] : kept.state.gatherings)
            if (!gathering.on_its_way) records += waiting_again_record(number);
        log.append(records, true, kept.state);
    }
}

} // namespace

KeptState open_state(StateLog& log, const std::optional<StatePlace>& place) {
    KeptState kept;
    kept.state.boot = boot_session();
    if (place) take_over_replaced_folder(log.file(), *place, kept);
    open_file(log, kept);
    if (place) {
        kept.state.folder = place->folder; // in the file from its next rewrite on
        take_over_legacy(log, *place, kept);
    }
    return kept;
}

bool read_state_again(StateLog& log, KeptState& kept) {
    KeptState again;
    again.state.boot = kept.state.boot;
    log.clear_error();
    open_file(log, again);
    if (again.problem) kept.problem = std::move(again.problem);
    if (again.unread) return false;
    // What came meanwhile goes after what the file held; how far the journal was read, from meanwhile.
    for (auto& [number, gathering] : kept.state.gatherings) {
        const std::uint64_t renumbered = again.state.next_number++;
        if (gathering.on_its_way) again.interrupted.push_back(renumbered);
        again.state.gatherings[renumbered] = std::move(gathering);
    }
    for (auto& [file_name, position] : kept.state.positions)
        keep_position(again.state, std::move(position));
    kept.state = std::move(again.state);
    kept.interrupted = std::move(again.interrupted);
    kept.unread = false;
    return true;
}

std::optional<DeliveryState> read_delivery_state(const std::filesystem::path& file) {
    const FileResult<PathInfo> examined = examine_path(file);
    if (!examined || examined.value.kind != PathInfo::file) return std::nullopt;
    const WholeFile whole = read_whole(file);
    StateCause problem;
    return whole.text ? read_state_records(*whole.text, problem) : std::nullopt;
}

std::filesystem::path state_file_of_folder(const std::filesystem::path& states_folder, const FileIdentity& folder) {
    char name[64];
    std::snprintf(name, sizeof name, "agent_state-%llx-%llx.json", static_cast<unsigned long long>(folder.volume),
                  static_cast<unsigned long long>(folder.index));
    return states_folder / name;
}

} // namespace alembra
