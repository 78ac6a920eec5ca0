/*
 * Locates the settings file from the executable's own folder and reads small files whole through
 * Win32 calls. Reading opens the path, refuses what is not a disk file or is too large, then
 * collects the bytes in a loop. A handle wrapper closes the file on each way out, and failures
 * come back as an empty path or nullopt.
 */
#include "app/program_files.h"

#include "app/agent_config.h"

#include <QCoreApplication>
#include <QString>

#define NOMINMAX
#include <windows.h>

#include <algorithm>

namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    // A copy would close the same handle a second time.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

} // namespace

std::filesystem::path settings_file_of_program(const char*) {
    // The executable's own location, read wide: argv[0] comes in the ANSI code page and may lose characters.
    const QString folder = QCoreApplication::applicationDirPath();
    // Without this check an empty folder would leave a bare file name, resolved against the
    // working directory.
    if (folder.isEmpty()) return {};
    return (std::filesystem::path(folder.toStdWString()) / CONFIG_FILE).make_preferred();
}

std::optional<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    const Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // A directory already fails to open, since CreateFileW needs FILE_FLAG_BACKUP_SEMANTICS for
    // one; pipes and consoles open but are not of disk type.
    if (file.get() == INVALID_HANDLE_VALUE || GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<unsigned long long>(size.QuadPart) > max_bytes)
        return std::nullopt;

    // The spare byte reveals a file that grew after its size was taken: with max_bytes 100, a
    // length of 101 is refused below.
    std::string content(max_bytes + 1, '\0');
    std::size_t length = 0;
    while (length < content.size()) {
        DWORD got = 0;
        // ReadFile counts in a 32-bit DWORD, so each request is capped at 1 MiB and the cast
        // cannot cut the size short.
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(content.size() - length, 1 << 20));
        if (!ReadFile(file.get(), content.data() + length, wanted, &got, nullptr)) return std::nullopt;
        if (got == 0) break;
        length += got;
    }
    if (length > max_bytes) return std::nullopt;
    content.resize(length);
    return content;
}
