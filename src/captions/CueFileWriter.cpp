#include "captions/CueFileWriter.h"

#include "captions/CueFileError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvanelle {

namespace {

platform::FileDescriptor openForWriting(const std::filesystem::path& path, mode_t mode) {
    // New: created with `mode` and the umask's say.
    platform::FileDescriptor created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (created.valid()) return created;
    if (errno != EEXIST) throw CueFileError::createFailed(path, errno);
    platform::FileDescriptor existing(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!existing.valid()) throw CueFileError::createFailed(path, errno);
    // Existing: narrowed to `mode` (a transcript must not stay readable by others), never widened.
    struct stat status {};
    if (::fstat(existing.get(), &status) != 0) throw CueFileError::createFailed(path, errno);
    const mode_t permissions = status.st_mode & 07777;
    if (S_ISREG(status.st_mode) && (permissions & ~mode) != 0 && ::fchmod(existing.get(), permissions & mode) != 0) {
        throw CueFileError::createFailed(path, errno);
    }
    return existing;
}

}  // namespace

CueFileWriter::CueFileWriter(const std::filesystem::path& path, CueFileFormat format, mode_t mode)
    : CueFileWriter(openForWriting(path, mode), path, format) {}

std::unique_ptr<CueFileWriter> CueFileWriter::createNew(const std::filesystem::path& path, CueFileFormat format,
                                                        mode_t mode) {
    platform::FileDescriptor descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!descriptor.valid()) {
        if (errno == EEXIST) return nullptr;
        throw CueFileError::createFailed(path, errno);
    }
    // The umask may have taken away bits `mode` asks for.
    if (::fchmod(descriptor.get(), mode) != 0) throw CueFileError::createFailed(path, errno);
    return std::unique_ptr<CueFileWriter>(new CueFileWriter(std::move(descriptor), path, format));
}

CueFileWriter::CueFileWriter(platform::FileDescriptor descriptor, std::filesystem::path path, CueFileFormat format)
    : descriptor_(std::move(descriptor)), path_(std::move(path)), format_(format) {
    append(fileHeader(format_));
}

void CueFileWriter::write(const Cue& cue) {
    append(formatCue(cue, written_ + 1, format_));
    ++written_;
}

void CueFileWriter::append(std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t count = ::write(descriptor_.get(), data.data() + done, data.size() - done);
        if (count < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            // A cue written in part would read as a damaged line or a broken subtitle. Pipes and
            // terminals cannot take it back, and need not: nothing reads them again.
            if (done > 0 && ::ftruncate(descriptor_.get(), size_) == 0) {
                (void)::lseek(descriptor_.get(), size_, SEEK_SET);
            }
            throw CueFileError::writeFailed(path_, error);
        }
        done += static_cast<std::size_t>(count);
    }
    size_ += static_cast<off_t>(data.size());
}

}  // namespace orvanelle
