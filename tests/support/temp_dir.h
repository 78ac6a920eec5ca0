#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace alembra {

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device seed;
        std::mt19937_64 random(seed());
        // create_directory is false when the name is taken: then another name.
        do {
            path_ = base / ("alembra-test-" + std::to_string(random() % 1000000000000ULL));
        } while (!std::filesystem::create_directory(path_));
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Folders a test closed are opened to the user again first, so that they can be emptied; a link is never
    // followed (changing permissions would follow it), so nothing outside changes, also when a test put a link in
    // the folder's own place.
    ~TempDir() {
        namespace fs = std::filesystem;
        std::error_code error;
        if (fs::symlink_status(path_, error).type() == fs::file_type::directory) {
            fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
            fs::recursive_directory_iterator entry(path_, error);
            for (const fs::recursive_directory_iterator end; !error && entry != end; entry.increment(error)) {
                std::error_code unknown;
                if (entry->symlink_status(unknown).type() == fs::file_type::directory)
                    fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, unknown);
            }
        }
        fs::remove_all(path_, error);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Creates the file if it is absent; binary mode writes newlines unchanged.
    void append(std::string_view name, std::string_view bytes) const {
        std::ofstream out(path_ / name, std::ios::app | std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // A file that cannot be opened gives an empty string, just as an empty one does.
    std::string read(std::string_view name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path path_;
};

} // namespace alembra
