#include "platform/AtomicFile.h"

#include "platform/FileDescriptor.h"
#include "platform/TemporaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace orvanelle::platform {

namespace {

[[noreturn]] void fail(int error, const std::string& step) { throw std::system_error(error, std::generic_category(), step); }

// The umask without changing it (umask(2) can only be read by setting it, which races other threads).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    return 022;
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view content) {
    std::error_code error;
    std::filesystem::path target = path;
    if (std::filesystem::is_symlink(path, error)) {
        target = std::filesystem::canonical(path, error);
        if (error) fail(error.value(), "cannot follow the link " + path.string());
    }
    const auto directory = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    struct stat existing {};
    const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~currentUmask());

    // Built piece by piece: GCC 12's optimiser reports a false overlap (-Wrestrict) in a chain of
    // `+` on strings, and warnings are errors.
    std::string name = ".";
    name += target.filename().string();
    name += ".tmp-XXXXXX";
    std::string pattern = (directory / name).string();
    FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
    if (file.get() < 0) fail(errno, "cannot create a file in " + directory.string());
    TemporaryFile temporary(pattern);
    while (!content.empty()) {
        const ssize_t count = ::write(file.get(), content.data(), content.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            fail(errno, "cannot write " + temporary.path());
        }
        content.remove_prefix(static_cast<std::size_t>(count));
    }
    if (::fchmod(file.get(), mode) != 0) fail(errno, "cannot set the permissions of " + temporary.path());
    if (::fsync(file.get()) != 0) fail(errno, "cannot write " + temporary.path());
    if (file.close() != 0) fail(errno, "cannot write " + temporary.path());
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) fail(errno, "cannot replace " + target.string());
    temporary.release();
    // Makes the rename itself durable; the data is already safe, so a directory that cannot be
    // synced is not an error.
    FileDescriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) (void)::fsync(folder.get());
}

}  // namespace orvanelle::platform
