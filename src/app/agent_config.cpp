#include "app/agent_config.h"

#include "platform/durable_files.h"
#include "platform/file_io.h"

#include <nlohmann/json.hpp>

namespace alembra {

namespace {

using nlohmann::json;

// Reads a settings object without building it: only the top level's "folder" and "token" are kept, anything
// nested is passed over, so neither deep nesting nor a large text costs more than one look at each byte.
class SettingsReader : public nlohmann::json_sax<json> {
public:
    AgentSettings settings;

    bool null() override { return value(std::nullopt); }
    bool boolean(bool) override { return value(std::nullopt); }
    bool number_integer(number_integer_t) override { return value(std::nullopt); }
    bool number_unsigned(number_unsigned_t) override { return value(std::nullopt); }
    bool number_float(number_float_t, const string_t&) override { return value(std::nullopt); }
    bool string(string_t& text) override { return value(std::move(text)); }
    bool binary(binary_t&) override { return value(std::nullopt); }

    bool start_object(std::size_t) override { return open(); }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return false; // the file holds an array, not settings
        return open();
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (depth_ == 1) key_ = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A member's value; as when the whole object is built, a later member of the same name replaces an earlier one.
    bool value(std::optional<std::string> text) {
        if (depth_ == 0) return false; // a lone scalar is not settings
        if (depth_ == 1) {
            if (key_ == "folder") settings.folder = std::move(text);
            if (key_ == "token") settings.token = std::move(text);
        }
        return true;
    }
    bool open() {
        if (depth_ == 1) value(std::nullopt); // an object or array where a string belongs
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    std::string key_;
};

std::string ascii_json_string(const std::string& text) {
    return json(text).dump(-1, ' ', true, json::error_handler_t::replace);
}

} // namespace

std::filesystem::path config_file_path(const std::filesystem::path& program, const std::filesystem::path& working_dir) {
    const std::filesystem::path absolute = program.is_absolute() ? program : working_dir / program;
    return absolute.lexically_normal().parent_path() / CONFIG_FILE;
}

AgentSettings parse_config(std::string_view text) {
    if (text.size() > CONFIG_MAX_BYTES) return {};
    try {
        SettingsReader reader;
        if (!json::sax_parse(text.begin(), text.end(), &reader)) return {};
        return std::move(reader.settings);
    } catch (const std::exception&) { // only running out of memory can throw here
        return {};
    }
}

AgentSettings load_config(const std::filesystem::path& file) {
    const std::optional<std::string> text = read_small_regular_file(file, CONFIG_MAX_BYTES);
    if (!text) return {};
    return parse_config(*text);
}

bool save_config(const std::filesystem::path& file, const std::string& folder,
                 const std::optional<std::string>& legacy_token) {
    std::string text = "{\"folder\": " + ascii_json_string(folder);
    if (legacy_token) text += ", \"token\": " + ascii_json_string(*legacy_token);
    text += "}";
    // The settings file itself is replaced: a link in its place, which whoever may write the program's folder can
    // plant, is never written through.
    return static_cast<bool>(replace_file_contents(file, text, LinkAtPath::replaced));
}

} // namespace alembra
