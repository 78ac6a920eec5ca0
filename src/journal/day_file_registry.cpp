#include "journal/day_file_registry.h"

#include "journal/today_filename.h"

#include <chrono>
#include <utility>

namespace alembra {

DayFileRegistry::DayFileRegistry(std::vector<FilePosition> saved) {
    for (FilePosition& position : saved) {
        const std::optional<long long> day = journal_day(position.file_name);
        if (!day) continue; // no day's file, never followed
        saved_days_.push_back(*day);
        std::string name = position.file_name;
        DayFile& file = files_[std::move(name)];
        file.position = std::move(position);
        file.from_earlier_run = true;
    }
}

DayFileRegistry::DayFile* DayFileRegistry::find(const std::string& name) {
    const auto found = files_.find(name);
    return found == files_.end() ? nullptr : &found->second;
}

DayFileRegistry::DayFile& DayFileRegistry::add(const std::string& name, FilePosition at) {
    DayFile& file = files_[name];
    file.position = std::move(at);
    file.changed = true;
    return file;
}

bool DayFileRegistry::read_whole_when_new(const std::string& name, bool first_look, const std::string& today) const {
    if (!first_look) return true;
    const std::optional<long long> day = journal_day(name);
    const std::optional<long long> today_day = journal_day(today);
    const std::optional<long long> latest_possible = today_day ? std::optional(day_after(*today_day)) : std::nullopt;
    std::optional<long long> latest_saved;
    for (const long long saved_day : saved_days_) {
        if (latest_possible && saved_day > *latest_possible) continue;
        if (!latest_saved || saved_day > *latest_saved) latest_saved = saved_day;
    }
    if (!day) return false;
    if (!latest_saved) return !saved_days_.empty() && today_day && *day >= *today_day;
    return *day > *latest_saved;
}

DayFileRegistry::Resume DayFileRegistry::resume(const DayFile& known, DayFileReader& opened, std::uint64_t size) const {
    const FilePosition& from = known.position;
    const bool same_identity = from.identity == opened.identity();
    if (same_identity && from.born && opened.born() && *from.born != *opened.born())
        return {0, FollowerNotice::replaced};
    const bool holds_bytes = from.fingerprint && opened.fingerprint_at(from.offset) == from.fingerprint;
    if (holds_bytes && size < from.offset && opened.yields_past(size)) return {from.offset, std::nullopt};
    if (from.size && size < *from.size) return {0, FollowerNotice::cut_short};
    if (from.fingerprint && size >= from.offset) {
        if (holds_bytes) return {from.offset, std::nullopt};
        return {0, same_identity ? FollowerNotice::rewritten : FollowerNotice::replaced};
    }
    if (!same_identity) return {0, FollowerNotice::replaced};
    if (size < from.offset) return {0, FollowerNotice::cut_short};
    return {from.offset, std::nullopt};
}

void DayFileRegistry::commit(DayFile& file, const FilePosition& at) {
    if (at.offset < file.position.offset) return; // a position never goes back but through reset
    if (at == file.position) return;
    file.position = at;
    file.changed = true;
}

void DayFileRegistry::reset(DayFile& file, const FilePosition& at) {
    file.position = at;
    file.changed = true;
}

std::vector<FilePosition> DayFileRegistry::take_changed() {
    std::vector<FilePosition> changed;
    for (auto& [name, file] : files_) {
        if (!std::exchange(file.changed, false)) continue;
        changed.push_back(file.position);
    }
    return changed;
}

} // namespace alembra
