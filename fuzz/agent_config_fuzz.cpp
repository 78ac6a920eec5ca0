// The settings file reader. It reads without building the document, so it is compared with what building the
// whole document and taking its two members gives. What save_config writes is pure ASCII on one line and reads
// back as the folder and token it was written from.

#include "app/agent_config.h"
#include "fuzz_check.h"
#include "reference/utf8_reference.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

using namespace alembra;

namespace {

std::string shown(const std::optional<std::string>& value) {
    return value ? fuzz::quoted(*value) : "(none)";
}

AgentSettings built_settings(std::string_view text) {
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    AgentSettings settings;
    if (!document.is_object()) return settings;
    auto member = [&document](const char* name) -> std::optional<std::string> {
        const auto found = document.find(name);
        if (found == document.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    settings.folder = member("folder");
    settings.token = member("token");
    return settings;
}

void check_same_settings(const AgentSettings& expected, const AgentSettings& actual, std::string_view text) {
    if (expected.folder != actual.folder)
        fuzz::fail("folder read from " + fuzz::quoted(text), shown(expected.folder), shown(actual.folder));
    if (expected.token != actual.token)
        fuzz::fail("token read from " + fuzz::quoted(text), shown(expected.token), shown(actual.token));
}

// A folder of its own for the files this process writes, removed when it ends. In memory where the system has a
// memory file system: on a disk, every rename over the old file waits for the disk and the target slows a hundredfold.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code no_shm;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", no_shm)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "agent_config_fuzz.XXXXXX").string();
        if (!mkdtemp(pattern.data())) fuzz::fail("cannot make a scratch folder");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string file_content(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void check_written_file(FuzzedDataProvider& in) {
    static const ScratchFolder scratch;
    const std::filesystem::path file = scratch.path() / CONFIG_FILE;
    // What the window hands over is well-formed UTF-8.
    const std::string folder = reference::lossy(in.ConsumeRandomLengthString(64));
    std::optional<std::string> token;
    if (in.ConsumeBool()) token = reference::lossy(in.ConsumeRandomLengthString(64));

    fuzz::check(save_config(file, folder, token), "the settings file could not be written");
    const std::string text = file_content(file);
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x7F) fuzz::fail("the settings file is not printable ASCII", "", fuzz::quoted(text));
    fuzz::check(text.starts_with("{\"folder\": ") && text.ends_with("}"), "the settings file's form");

    AgentSettings expected;
    expected.folder = folder;
    expected.token = token;
    // parse_config rather than load_config: the latter's 1 MiB read buffer would make this target ten times slower.
    check_same_settings(expected, parse_config(text), text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        check_written_file(in);
    } else {
        const std::string text = in.ConsumeRemainingBytesAsString();
        check_same_settings(built_settings(text), parse_config(text), text);
    }
    return 0;
}
