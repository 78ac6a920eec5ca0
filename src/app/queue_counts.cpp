/*
 * Keeps the counts by folder and token, and lets one count run at a time with at most one folder
 * waiting behind it.
 */
#include "app/queue_counts.h"

#include <utility>

namespace alembra {

std::optional<std::size_t> QueueCounts::known(const QString& folder, const std::string& token_hash) const {
    const auto found = known_.find(folder);
    if (found == known_.end()) return std::nullopt;
    // In a known folder, a token without an entry gives 0, not nullopt.
    const auto count = found->second.find(token_hash);
    return count == found->second.end() ? 0 : count->second;
}

void QueueCounts::remember(const QString& folder, ByToken counts) {
    known_[folder] = std::move(counts);
}

void QueueCounts::set(const QString& folder, const std::string& token_hash, std::size_t count) {
    known_[folder][token_hash] = count;
}

void QueueCounts::forget(const QString& folder) {
    known_.erase(folder);
}

bool QueueCounts::ask(const QString& folder) {
    if (!counting_) {
        counting_ = true;
        counting_folder_ = folder;
        return true;
    }
    // With A being counted, asking for B and then C leaves only C waiting.
    if (folder != counting_folder_) next_ = folder;
    return false;
}

// The folder given back is not yet marked as being counted: the caller has to ask() for it again.
std::optional<QString> QueueCounts::count_done() {
    counting_ = false;
    return std::exchange(next_, std::nullopt);
}

} // namespace alembra
