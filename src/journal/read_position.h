#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How far the watcher has read in which day's file.
struct ReadPosition {
    std::string name;
    std::uint64_t offset = 0;
};

// Where to start reading a day's file that has just been opened and is size bytes long:
// - where reading had reached before a read failure, when it is the same file and still that long;
// - at its end when it is the file found at the run's first look, or when it has shrunk since;
// - at its start otherwise: it appeared, or the day changed, while the run was following, so all of it is new.
inline std::uint64_t start_offset(const std::optional<ReadPosition>& reached, const std::string& name,
                                  std::uint64_t size, bool found_at_first_look) {
    if (reached && reached->name == name) return size >= reached->offset ? reached->offset : size;
    return found_at_first_look ? size : 0;
}
