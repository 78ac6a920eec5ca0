#include "app/agent_config.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <system_error>

namespace {

std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

} // namespace

std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::filesystem::path config_file_path(const std::filesystem::path& program, const std::filesystem::path& working_dir) {
    const std::filesystem::path absolute = program.is_absolute() ? program : working_dir / program;
    return absolute.lexically_normal().parent_path() / CONFIG_FILE;
}

AgentSettings load_config(const std::filesystem::path& file) {
    std::string text;
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in) return {};
        text.assign(std::istreambuf_iterator<char>(in), {}); // libstdc++ throws here when the path is a directory
    } catch (const std::exception&) {
        return {};
    }
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (!object.is_object()) return {}; // also a parse failure, which comes back as "discarded"
    return {string_member(object, "folder"), string_member(object, "token")};
}

bool save_config(const std::filesystem::path& file, const std::string& folder) {
    const std::string text =
        "{\"folder\": " + nlohmann::json(folder).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "}";
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (!error) return true;
    std::filesystem::remove(temporary, error);
    return false;
}
