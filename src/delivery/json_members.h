#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace alembra {

// A member of a JSON object read from a state file, when it is there and of the expected type.
inline std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

inline std::optional<std::uint64_t> count_member(const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end() || !member->is_number_unsigned()) return std::nullopt;
    return member->get<std::uint64_t>();
}

} // namespace alembra
