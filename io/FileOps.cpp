#include "FileOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

namespace pkavra {

namespace fs = std::filesystem;

namespace {

std::string FileMessage(const fs::path& file, const std::string& problem) {
    return "File \"" + file.string() + "\": " + problem;
}

std::string ErrnoText(int err) { return std::generic_category().message(err); }

// The folder a relative or absolute path lies in ("." for a bare file name).
fs::path FolderOf(const fs::path& file) {
    fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// A link as target means the file it points to: replacing the link itself by a
// plain file would silently detach whoever shares the linked file.
fs::path ResolveLinks(const fs::path& target) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) return resolved;
    }
    return target;
}

std::string RandomSuffix() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string suffix;
    for (int i = 0; i < 12; ++i) suffix += "0123456789abcdef"[digit(device)];
    return suffix;
}

class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

FileError::FileError(fs::path file, std::string problem)
    : std::runtime_error(FileMessage(file, problem)), file_(std::move(file)), problem_(std::move(problem)) {}

FileError::FileError(fs::path file, std::string problem, const std::string& message)
    : std::runtime_error(message), file_(std::move(file)), problem_(std::move(problem)) {}

ReplacementFile::ReplacementFile(fs::path target) : target_(std::move(target)) {
    finalPath_ = ResolveLinks(target_);
    std::error_code ec;
    const fs::file_status status = fs::status(finalPath_, ec);
    if (fs::is_directory(status)) throw FileError(target_, "cannot be written: it is a folder, not a file");
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw FileError(target_, "cannot be written: it is not a regular file");
    const fs::path folder = FolderOf(finalPath_);
    if (!fs::is_directory(folder, ec))
        throw FileError(target_, "cannot be written: the folder \"" + folder.string() + "\" does not exist");

    const std::string base = finalPath_.filename().string();
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temporary_ = folder / ("." + base + "." + RandomSuffix() + ".tmp");
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST)
            throw FileError(target_, "cannot be written: no temporary file can be made beside it (" +
                                         ErrnoText(errno) + ")");
    }
    if (fd_ < 0) throw FileError(target_, "cannot be written: no free temporary file name beside it");

    struct stat existing {};
    if (::stat(finalPath_.c_str(), &existing) == 0) ::fchmod(fd_, existing.st_mode & 07777);
}

ReplacementFile::~ReplacementFile() {
    if (!committed_) discard();
}

void ReplacementFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void ReplacementFile::write(std::string_view bytes) {
    if (fd_ < 0) throw FileError(target_, "cannot be written: the file is already closed");
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            discard();
            throw FileError(target_, "cannot be written: " + ErrnoText(err));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ReplacementFile::commit() {
    if (fd_ < 0) throw FileError(target_, "cannot be written: the file is already closed");
    if (::fsync(fd_) != 0) {
        const int err = errno;
        discard();
        throw FileError(target_, "cannot be written: " + ErrnoText(err));
    }
    const int closeResult = ::close(fd_);
    fd_ = -1;
    if (closeResult != 0) {
        const int err = errno;
        discard();
        throw FileError(target_, "cannot be written: " + ErrnoText(err));
    }
    if (::rename(temporary_.c_str(), finalPath_.c_str()) != 0) {
        const int err = errno;
        discard();
        throw FileError(target_, "cannot be replaced: " + ErrnoText(err));
    }
    committed_ = true;
    // Make the rename itself durable; a failure here loses nothing already written.
    const int dir = ::open(FolderOf(finalPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void WriteFileReplacing(const fs::path& target, std::string_view contents) {
    ReplacementFile file(target);
    file.write(contents);
    file.commit();
}

std::string ReadWholeFile(const fs::path& file, std::uintmax_t maxBytes) {
    FdCloser fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw FileError(file, "cannot be opened: " + ErrnoText(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw FileError(file, "cannot be read: " + ErrnoText(errno));
    if (S_ISDIR(info.st_mode)) throw FileError(file, "cannot be read: it is a folder, not a file");
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        throw FileError(file, "is too large (" + std::to_string(info.st_size) + " bytes; at most " +
                                  std::to_string(maxBytes) + " are read)");
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(file, "cannot be read: " + ErrnoText(errno));
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes)
            throw FileError(file, "is too large (more than " + std::to_string(maxBytes) + " bytes)");
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

void CopyFile(const fs::path& source, const fs::path& target) {
    FdCloser in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throw FileError(source, "cannot be opened for copying: " + ErrnoText(errno));
    struct stat info {};
    if (::fstat(in.get(), &info) == 0 && S_ISDIR(info.st_mode))
        throw FileError(source, "cannot be copied: it is a folder, not a file");

    ReplacementFile out(target);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(source, "cannot be read: " + ErrnoText(errno));
        }
        if (n == 0) break;
        out.write(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    out.commit();
}

}  // namespace pkavra
