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
// plain file would silently detach whoever shares the linked file. A link
// that points to no file yet is followed too, and the file is made where it
// points (as a shell's redirection does), so that the link keeps working.
fs::path ResolveLinks(const fs::path& target) {
    constexpr int kMaxLinks = 40;  // as the system's own limit, against loops
    fs::path path = target;
    std::error_code ec;
    for (int links = 0; fs::is_symlink(fs::symlink_status(path, ec)); ++links) {
        if (links == kMaxLinks)
            throw FileError(target, "cannot be written: its symbolic links lead round in a loop");
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) throw FileError(target, "cannot be written: its symbolic link cannot be read (" + ec.message() + ")");
        path = next.is_absolute() ? next : FolderOf(path) / next;
    }
    return path;
}

// What a file that is not a regular one is, for messages.
std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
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
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Makes a rename in the folder durable; a failure here loses nothing already written.
void SyncFolder(const fs::path& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Opens a file for reading, refusing anything but a regular file (or a link
// to one). The open itself must not wait: opening a named pipe for reading
// blocks until some other program opens it for writing, which may be never.
int OpenRegularFile(const fs::path& file, const std::string& cannotOpen, const std::string& cannotRead) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        struct stat info {};
        if (err == ENXIO && ::stat(file.c_str(), &info) == 0)  // a socket
            throw FileError(file, cannotRead + "it is " + KindOf(info.st_mode) + ", not a file");
        throw FileError(file, cannotOpen + ErrnoText(err));
    }
    FdCloser guard(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw FileError(file, cannotRead + ErrnoText(errno));
    if (!S_ISREG(info.st_mode)) throw FileError(file, cannotRead + "it is " + KindOf(info.st_mode) + ", not a file");
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw FileError(file, cannotRead + ErrnoText(errno));
    return guard.release();
}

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
    if (!fs::is_directory(folder, ec)) {
        if (finalPath_ != target_)
            throw FileError(target_, "cannot be written: it is a symbolic link to \"" + finalPath_.string() +
                                         "\", whose folder \"" + folder.string() + "\" does not exist");
        throw FileError(target_, "cannot be written: the folder \"" + folder.string() + "\" does not exist");
    }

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
    SyncFolder(FolderOf(finalPath_));
}

void MoveReplacing(const fs::path& from, const fs::path& target) {
    const fs::path finalPath = ResolveLinks(target);
    std::error_code ec;
    if (fs::is_directory(finalPath, ec)) throw FileError(target, "cannot be replaced: it is a folder, not a file");
    if (::rename(from.c_str(), finalPath.c_str()) != 0)
        throw FileError(target, "cannot be replaced: " + ErrnoText(errno));
    SyncFolder(FolderOf(finalPath));
}

ReplacementFileSet::ReplacementFileSet(fs::path folder) : target_(std::move(folder)) {
    std::error_code ec;
    fs::path named = target_.filename().empty() ? target_.parent_path() : target_;  // "out/" is "out"
    const fs::file_status status = fs::status(named, ec);
    if (fs::exists(status) && !fs::is_directory(status))
        throw FileError(target_, "cannot be written: it is not a folder");
    // An existing folder (or the one a link points to) is taken by its real
    // path, so that the temporary folder lies on its file system.
    folder_ = named;
    if (fs::exists(status)) {
        folder_ = fs::canonical(named, ec);
        if (ec) throw FileError(target_, "cannot be written: " + ec.message());
    }
    const fs::path parent = FolderOf(folder_);
    fs::create_directories(parent, ec);
    if (ec) throw FileError(parent, "cannot be made: " + ec.message());
    for (int attempt = 0; attempt < 100 && staging_.empty(); ++attempt) {
        const fs::path candidate = parent / ("." + folder_.filename().string() + "." + RandomSuffix() + ".tmp");
        if (::mkdir(candidate.c_str(), 0777) == 0) {
            staging_ = candidate;
        } else if (errno != EEXIST) {
            throw FileError(target_, "cannot be written: no temporary folder can be made beside it (" +
                                         ErrnoText(errno) + ")");
        }
    }
    if (staging_.empty()) throw FileError(target_, "cannot be written: no free temporary folder name beside it");
}

ReplacementFileSet::~ReplacementFileSet() {
    if (committed_) return;
    std::error_code ec;
    fs::remove_all(staging_, ec);
}

void ReplacementFileSet::add(const std::string& name, std::string_view contents) {
    const fs::path shown = target_ / name;
    std::error_code ec;
    const fs::file_status existing = fs::status(folder_ / name, ec);
    if (fs::is_directory(existing)) throw FileError(shown, "cannot be written: it is a folder, not a file");
    if (fs::exists(existing) && !fs::is_regular_file(existing))
        throw FileError(shown, "cannot be written: it is not a regular file");
    try {
        WriteFileReplacing(staging_ / name, contents);
    } catch (const FileError& e) {
        throw FileError(shown, e.problem());
    }
    names_.push_back(name);
}

std::vector<fs::path> ReplacementFileSet::commit() {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder_, ec)) && ::rename(staging_.c_str(), folder_.c_str()) == 0) {
        SyncFolder(FolderOf(folder_));
    } else {
        for (const std::string& name : names_) MoveReplacing(staging_ / name, folder_ / name);
        fs::remove(staging_, ec);
    }
    committed_ = true;
    std::vector<fs::path> files;
    for (const std::string& name : names_) files.push_back(target_ / name);
    return files;
}

void WriteFileReplacing(const fs::path& target, std::string_view contents) {
    ReplacementFile file(target);
    file.write(contents);
    file.commit();
}

std::string ReadWholeFile(const fs::path& file, std::uintmax_t maxBytes) {
    FdCloser fd(OpenRegularFile(file, "cannot be opened: ", "cannot be read: "));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw FileError(file, "cannot be read: " + ErrnoText(errno));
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
    FdCloser in(OpenRegularFile(source, "cannot be opened for copying: ", "cannot be copied: "));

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
