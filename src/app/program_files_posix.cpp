#include "app/program_files.h"

#include "app/agent_config.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::filesystem::path settings_file_of_program(const char* started_as) {
    std::error_code error;
    const std::filesystem::path working_dir = std::filesystem::current_path(error);
    if (error || started_as == nullptr || *started_as == '\0') return {};
    return config_file_path(started_as, working_dir);
}

std::optional<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer; on a regular file it changes nothing.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const Descriptor file(fd);
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uintmax_t>(info.st_size) > max_bytes)
        return std::nullopt;

    // Read up to one byte more than allowed, so a file that grew meanwhile is caught too.
    std::string content(max_bytes + 1, '\0');
    std::size_t length = 0;
    while (length < content.size()) {
        const ssize_t got = ::read(file.get(), content.data() + length, content.size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
    }
    if (length > max_bytes) return std::nullopt;
    content.resize(length);
    return content;
}
