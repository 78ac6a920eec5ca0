/*
 * Keeps counts per folder and token, and lets one read run at a time, from ask() to read_done().
 */
#include "app/waiting_counts.h"

#include <utility>

namespace alembra {

std::optional<std::size_t> WaitingCounts::known(const QString& folder, const std::string& token_hash) const {
    const auto found = known_.find(folder);
    if (found == known_.end()) return std::nullopt;
    const auto count = found->second.find(token_hash);
    // A known folder that lists no such token has nothing waiting: 0, not unknown.
    return count == found->second.end() ? 0 : count->second;
}

void WaitingCounts::remember(const QString& folder, ByToken counts) {
    known_[folder] = std::move(counts);
}

void WaitingCounts::set(const QString& folder, const std::string& token_hash, std::size_t count) {
    known_[folder][token_hash] = count;
}

void WaitingCounts::forget(const QString& folder) {
    known_.erase(folder);
}

bool WaitingCounts::ask(const QString& folder) {
    if (!reading_) {
        reading_ = true;
        reading_folder_ = folder;
        return true;
    }
    // While A is read, asking for B and then C leaves only C as next; asking for A changes
    // nothing.
    if (folder != reading_folder_) next_ = folder;
    return false;
}

std::optional<QString> WaitingCounts::read_done() {
    reading_ = false;
    return std::exchange(next_, std::nullopt);
}

} // namespace alembra
