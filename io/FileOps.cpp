#include "FileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "Sha256.h"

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
    if (S_ISLNK(mode)) return "a symbolic link";
    return "a special file";
}

// Why a path cannot be looked at (stat failed with `err`), in the user's terms.
std::string PathProblem(int err) {
    switch (err) {
        case ENAMETOOLONG: return "its name is too long (at most 255 bytes a name)";
        case ENOTDIR: return "a part of its path is not a folder";
        case EACCES: return "a folder on its path may not be entered (" + ErrnoText(err) + ")";
        default: return ErrnoText(err);
    }
}

// Why the user may not write `what` (access failed with `err`).
std::string NotWritable(int err, const std::string& what) {
    switch (err) {
        case EACCES: return what + " is read-only for you (" + ErrnoText(err) + ")";
        case EROFS: return what + " lies on a read-only file system";
        case EPERM: return what + " may not be changed (" + ErrnoText(err) + ")";
        default: return what + " cannot be written to (" + ErrnoText(err) + ")";
    }
}

// Whether the effective user may write `path` (a folder: make files in it).
int AccessError(const fs::path& path, int mode) {
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

class FdCloser {
public:
    explicit FdCloser(int fd = -1) : fd_(fd) {}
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

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// --- temporary files and folders -------------------------------------------------

constexpr std::string_view kTemporaryPrefix = ".pkavra-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryDigits = 8;

bool IsTemporaryName(std::string_view name) {
    if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size()) return false;
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return false;
    const std::string_view digits = name.substr(kTemporaryPrefix.size(), kTemporaryDigits);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string TemporaryName() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string name(kTemporaryPrefix);
    for (std::size_t i = 0; i < kTemporaryDigits; ++i) name += "0123456789abcdef"[digit(device)];
    return name.append(kTemporarySuffix);
}

// `fd` still is the file or folder named `path`.
bool StillNamed(int fd, const fs::path& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(held, named);
}

// Takes the writer's lock on a temporary file or folder that `fd` opened at
// `path` just after making it. False when a cleaner took it first (it then
// removes it) or removed it meanwhile: the writer tries another name. Where
// the file system has no locks (some network file systems), the writer goes
// on without one, and no cleaner removes its file.
bool Claim(int fd, const fs::path& path) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
    return StillNamed(fd, path);
}

// Takes the lock of a temporary file or folder that no writer holds: one
// that a killed writer left.
bool ClaimStale(int fd, const fs::path& path) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, path); }

// A new temporary file in `folder`, open for writing and locked; its path in `path`.
int MakeTemporaryFile(const fs::path& folder, fs::path& path, const fs::path& shown) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folder / TemporaryName();
        FdCloser fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            throw FileError(shown, "cannot be written: no temporary file can be made beside it (" + ErrnoText(errno) + ")");
        }
        if (Claim(fd.get(), path)) return fd.release();
    }
    path.clear();
    throw FileError(shown, "cannot be written: no free temporary file name beside it");
}

// A new temporary folder in `folder`, made and locked; -1 with errno set when
// it cannot be made.
int MakeTemporaryFolder(const fs::path& folder, fs::path& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folder / TemporaryName();
        if (::mkdir(path.c_str(), 0777) != 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        FdCloser fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (fd.get() >= 0 && Claim(fd.get(), path)) return fd.release();
    }
    errno = EEXIST;
    return -1;
}

// The file's mode, and its owner and group where the process may set them
// (root may; others keep their own), for a file made in place of `existing`.
void KeepOwnerAndMode(int fd, const struct stat& existing) {
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    }
    ::fchmod(fd, existing.st_mode & 07777);  // after the owner: a change of owner clears set-id bits
}

// Writes all of `bytes` to `fd`; false with errno set when that fails.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// --- checks ----------------------------------------------------------------------

// The folder of `finalPath` must exist and let the user make files in it.
void CheckFolderFor(const fs::path& shown, const fs::path& finalPath) {
    const fs::path folder = FolderOf(finalPath);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (finalPath != shown)
            throw FileError(shown, "cannot be written: it is a symbolic link to \"" + finalPath.string() +
                                       "\", whose folder \"" + folder.string() + "\" does not exist");
        throw FileError(shown, "cannot be written: the folder \"" + folder.string() + "\" does not exist");
    }
    if (const int err = AccessError(folder, W_OK | X_OK))
        throw FileError(shown, "cannot be written: " + NotWritable(err, "its folder \"" + folder.string() + "\""));
}

// `finalPath` (links resolved) may be replaced by a new file: see CheckReplaceable.
void CheckReplaceableAt(const fs::path& shown, const fs::path& finalPath) {
    struct stat info {};
    if (::stat(finalPath.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) throw FileError(shown, "cannot be written: it is a folder, not a file");
        if (!S_ISREG(info.st_mode))
            throw FileError(shown, "cannot be written: it is " + KindOf(info.st_mode) + ", not a file");
        if (const int err = AccessError(finalPath, W_OK)) throw FileError(shown, "cannot be written: " + NotWritable(err, "it"));
        if (info.st_nlink > 1)
            throw FileError(shown, "cannot be replaced: it has " + std::to_string(info.st_nlink) +
                                       " hard links, and a new file in its place would leave the other names with "
                                       "the old contents; write to another file, or remove the other links first");
    } else if (errno != ENOENT) {
        throw FileError(shown, "cannot be written: " + PathProblem(errno));
    }
    CheckFolderFor(shown, finalPath);
}

// A file of a set, by its name in the set's folder: a link is replaced, not
// followed; a folder or a special file cannot be replaced; a read-only
// file is refused as for a single file.
void CheckMember(const fs::path& shown, const fs::path& file, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || IsTemporaryName(name) ||
        name == kManifestName)
        throw std::invalid_argument("\"" + name + "\" cannot name a file of a set");
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) return;
        throw FileError(shown, "cannot be written: " + PathProblem(errno));
    }
    if (S_ISLNK(info.st_mode)) return;
    if (S_ISDIR(info.st_mode)) throw FileError(shown, "cannot be written: it is a folder, not a file");
    if (!S_ISREG(info.st_mode)) throw FileError(shown, "cannot be written: it is " + KindOf(info.st_mode) + ", not a file");
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        throw FileError(shown, "cannot be written: " + NotWritable(errno, "it"));
}

// The root of a mounted file system (a folder mounted into a container) cannot
// be renamed or exchanged.
bool IsMountPoint(const fs::path& folder) {
    struct statx info {};
    if (::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) == 0 &&
        (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    struct stat self {}, parent {};
    return ::stat(folder.c_str(), &self) != 0 || ::stat((folder / "..").c_str(), &parent) != 0 ||
           self.st_dev != parent.st_dev;
}

// The process's current folder lies in `folder`: exchanging it would leave
// this program (and the shell that started it) in the old, removed folder.
bool HoldsCurrentFolder(const fs::path& folder) {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    if (ec) return false;
    const fs::path inside = here.lexically_relative(folder);
    return !inside.empty() && *inside.begin() != "..";
}

// The CSV field of a file name: quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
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

// The names in a folder, without "." and "..".
std::vector<std::string> NamesIn(int folderFd) {
    std::vector<std::string> names;
    const int fd = ::dup(folderFd);
    if (fd < 0) return names;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

bool Listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

FileError::FileError(fs::path file, std::string problem)
    : std::runtime_error(FileMessage(file, problem)), file_(std::move(file)), problem_(std::move(problem)) {}

FileError::FileError(fs::path file, std::string problem, const std::string& message)
    : std::runtime_error(message), file_(std::move(file)), problem_(std::move(problem)) {}

void CheckReplaceable(const fs::path& target) { CheckReplaceableAt(target, ResolveLinks(target)); }

void RemoveStaleTemporaries(const fs::path& folder) noexcept {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return;
    FdCloser guard(folderFd);
    for (const std::string& name : NamesIn(folderFd)) {
        if (!IsTemporaryName(name)) continue;
        const fs::path path = folder / name;
        FdCloser fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat info {};
        if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) continue;
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) continue;
        // A writer holds its lock until it is done; a lock taken here keeps a
        // writer that just made the file from using it (see Claim).
        if (!ClaimStale(fd.get(), path)) continue;
        std::error_code ec;
        if (S_ISDIR(info.st_mode)) fs::remove_all(path, ec);
        else ::unlink(path.c_str());
    }
}

// --- ReplacementFile --------------------------------------------------------------

ReplacementFile::ReplacementFile(fs::path target) : target_(std::move(target)) {
    finalPath_ = ResolveLinks(target_);
    CheckReplaceableAt(target_, finalPath_);
    const fs::path folder = FolderOf(finalPath_);
    RemoveStaleTemporaries(folder);
    fd_ = MakeTemporaryFile(folder, temporary_, target_);
    struct stat existing {};
    if (::stat(finalPath_.c_str(), &existing) == 0) KeepOwnerAndMode(fd_, existing);
}

ReplacementFile::~ReplacementFile() {
    if (!committed_) discard();
}

void ReplacementFile::discard() noexcept {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void ReplacementFile::write(std::string_view bytes) {
    if (fd_ < 0) throw FileError(target_, "cannot be written: the file is already closed");
    if (!WriteAll(fd_, bytes)) {
        const int err = errno;
        discard();
        throw FileError(target_, "cannot be written: " + ErrnoText(err));
    }
}

void ReplacementFile::commit() {
    if (fd_ < 0) throw FileError(target_, "cannot be written: the file is already closed");
    if (::fsync(fd_) != 0) {
        const int err = errno;
        discard();
        throw FileError(target_, "cannot be written: " + ErrnoText(err));
    }
    // The target may have changed while the file was written (a long batch).
    try {
        CheckReplaceableAt(target_, finalPath_);
    } catch (const FileError&) {
        discard();
        throw;
    }
    // The lock is held until the file has its name, so that no cleaner takes it.
    if (::rename(temporary_.c_str(), finalPath_.c_str()) != 0) {
        const int err = errno;
        discard();
        throw FileError(target_, "cannot be replaced: " + ErrnoText(err));
    }
    committed_ = true;
    ::close(fd_);  // after fsync, nothing is left to report
    fd_ = -1;
    SyncFolder(FolderOf(finalPath_));
}

void WriteFileReplacing(const fs::path& target, std::string_view contents) {
    ReplacementFile file(target);
    file.write(contents);
    file.commit();
}

// --- ReplacementFileSet -----------------------------------------------------------

void CheckSetFolder(const fs::path& folder) {
    const fs::path named = folder.filename().empty() ? folder.parent_path() : folder;  // "out/" is "out"
    struct stat info {};
    if (::stat(named.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) throw FileError(folder, "cannot be written: it is not a folder");
        if (const int err = AccessError(named, W_OK | X_OK)) throw FileError(folder, "cannot be written: " + NotWritable(err, "it"));
        return;
    }
    if (errno != ENOENT) throw FileError(folder, "cannot be written: " + PathProblem(errno));
    // A missing folder is made: its nearest existing ancestor must allow that.
    fs::path ancestor = fs::absolute(named).lexically_normal();
    while (ancestor.has_relative_path() && ::stat(ancestor.c_str(), &info) != 0) ancestor = ancestor.parent_path();
    if (::stat(ancestor.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw FileError(folder, "cannot be made: \"" + ancestor.string() + "\" is not a folder");
    if (const int err = AccessError(ancestor, W_OK | X_OK))
        throw FileError(folder, "cannot be made: " + NotWritable(err, "the folder \"" + ancestor.string() + "\""));
}

ReplacementFileSet::ReplacementFileSet(fs::path folder) : target_(std::move(folder)) {
    CheckSetFolder(target_);
    const fs::path named = target_.filename().empty() ? target_.parent_path() : target_;
    std::error_code ec;
    const bool exists = fs::is_directory(named, ec);
    // An existing folder (or the one a link points to) is taken by its real
    // path, so that the temporary folder lies on its file system.
    folder_ = exists ? fs::canonical(named, ec) : ResolveLinks(named);
    if (exists && ec) throw FileError(target_, "cannot be written: " + ec.message());
    const fs::path parent = FolderOf(folder_);
    if (!exists) {
        fs::create_directories(parent, ec);
        if (ec) throw FileError(parent, "cannot be made: " + ec.message());
    }
    stagedInside_ = exists && (IsMountPoint(folder_) || HoldsCurrentFolder(folder_));
    if (!stagedInside_) {
        RemoveStaleTemporaries(parent);
        stagingFd_ = MakeTemporaryFolder(parent, staging_);
        // A parent that is not the user's to write: the set is staged inside.
        stagedInside_ = stagingFd_ < 0 && exists;
        if (stagingFd_ < 0 && !exists)
            throw FileError(target_, "cannot be written: no temporary folder can be made beside it (" +
                                         ErrnoText(errno) + ")");
    }
    if (exists) RemoveStaleTemporaries(folder_);
    if (stagedInside_) {
        stagingFd_ = MakeTemporaryFolder(folder_, staging_);
        if (stagingFd_ < 0)
            throw FileError(target_, "cannot be written: no temporary folder can be made in it (" + ErrnoText(errno) + ")");
    }
}

ReplacementFileSet::~ReplacementFileSet() {
    if (!committed_ && !staging_.empty()) {
        std::error_code ec;
        fs::remove_all(staging_, ec);
    }
    if (stagingFd_ >= 0) ::close(stagingFd_);
}

fs::path ReplacementFileSet::member(const std::string& name) const {
    CheckMember(target_ / name, folder_ / name, name);
    if (Listed(names_, name)) throw std::invalid_argument("\"" + name + "\" is in the set twice");
    return staging_ / name;
}

void ReplacementFileSet::check(const std::string& name) const { CheckMember(target_ / name, folder_ / name, name); }

void ReplacementFileSet::add(const std::string& name, std::string_view contents) {
    const fs::path shown = target_ / name;
    const fs::path staged = member(name);
    FdCloser fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.get() < 0) throw FileError(shown, "cannot be written: " + ErrnoText(errno));
    struct stat existing {};
    if (::lstat((folder_ / name).c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) KeepOwnerAndMode(fd.get(), existing);
    if (!WriteAll(fd.get(), contents) || ::fsync(fd.get()) != 0) throw FileError(shown, "cannot be written: " + ErrnoText(errno));
    names_.push_back(name);
}

fs::path ReplacementFileSet::place(const std::string& name) {
    const fs::path staged = member(name);
    names_.push_back(name);
    return staged;
}

void ReplacementFileSet::drop(const std::string& name) {
    if (!Listed(dropped_, name)) dropped_.push_back(name);
}

std::string ReplacementFileSet::manifest() const {
    std::string text;
    for (const std::string& name : names_) {
        const fs::path staged = staging_ / name;
        FdCloser fd(OpenRegularFile(staged, "cannot be opened: ", "cannot be read: "));
        Sha256 digest;
        std::uintmax_t size = 0;
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw FileError(target_ / name, "cannot be read back: " + ErrnoText(errno));
            if (n == 0) break;
            digest.add(std::string_view(buffer, static_cast<std::size_t>(n)));
            size += static_cast<std::uintmax_t>(n);
        }
        text += CsvField(name) + "," + std::to_string(size) + "," + digest.hex() + "\n";
    }
    return text;
}

// The lines of the folder's manifest for files that stay: those not in the
// set, nor dropped, and still there. So the manifest keeps naming the files
// of earlier sets (complete results beside partial ones).
std::string ReplacementFileSet::carried(int folderFd) const {
    FdCloser fd(::openat(folderFd, kManifestName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > (16 << 20)) return {};
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    if (::pread(fd.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return {};
    std::string lines;
    std::size_t at = text.find('\n');  // after the heading
    while (at != std::string::npos && at + 1 < text.size()) {
        const std::size_t end = text.find('\n', at + 1);
        const std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
        std::string name;
        if (line.starts_with('"')) {
            for (std::size_t i = 1; i < line.size(); ++i) {
                if (line[i] != '"') name += line[i];
                else if (i + 1 < line.size() && line[i + 1] == '"') name += line[++i];
                else break;
            }
        } else {
            name = line.substr(0, line.find(','));
        }
        struct stat file {};
        if (name.empty() || Listed(names_, name) || Listed(dropped_, name) || name == kManifestName ||
            name.find('/') != std::string::npos || ::fstatat(folderFd, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(file.st_mode))
            continue;
        lines += line + "\n";
    }
    return lines;
}

void ReplacementFileSet::writeManifest(const std::string& lines) const {
    const std::string text = "file,bytes,sha256\n" + lines;
    FdCloser fd(::open((staging_ / kManifestName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.get() < 0 || !WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0)
        throw FileError(target_ / kManifestName, "cannot be written: " + ErrnoText(errno));
}

std::vector<fs::path> ReplacementFileSet::commit() {
    if (committed_) throw std::logic_error("a set of files is committed once");
    for (const std::string& name : names_) {
        struct stat info {};
        if (::lstat((staging_ / name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            throw FileError(target_ / name, "cannot be written: it was not made");
    }
    const std::string own = manifest();
    writeManifest(own);
    const fs::path parent = FolderOf(folder_);
    for (;;) {
        // A folder that does not exist yet is the temporary one, renamed.
        struct stat existing {};
        if (!stagedInside_ && ::lstat(folder_.c_str(), &existing) != 0) {
            if (::rename(staging_.c_str(), folder_.c_str()) == 0) {
                SyncFolder(parent);
                break;
            }
            if (errno != EEXIST && errno != ENOTEMPTY) throw FileError(target_, "cannot be written: " + ErrnoText(errno));
        }
        FdCloser folderFd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folderFd.get() < 0) {
            if (errno == ENOENT && !stagedInside_) continue;
            throw FileError(target_, "cannot be written: " + ErrnoText(errno));
        }
        // Writers into one folder take turns; a folder that another writer
        // exchanged meanwhile is taken anew.
        while (::flock(folderFd.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat held {}, named {};
        if (::fstat(folderFd.get(), &held) != 0 || ::stat(folder_.c_str(), &named) != 0 || !SameFile(held, named))
            continue;
        writeManifest(own + carried(folderFd.get()));
        if (stagedInside_ || !exchange(folderFd.get())) renameInto(folderFd.get());
        break;
    }
    committed_ = true;
    ::close(stagingFd_);  // its lock: the folder is the next writer's now
    stagingFd_ = -1;
    std::vector<fs::path> files;
    for (const std::string& name : names_) files.push_back(target_ / name);
    files.push_back(target_ / kManifestName);
    return files;
}

// Puts the new folder in place of the old one in one step: the old folder's
// other files are linked into the new one first, and any that appeared
// meanwhile are moved over after. False (nothing changed) when that cannot be
// done: a subfolder or a special file, links refused, a file system that
// cannot exchange.
bool ReplacementFileSet::exchange(int folderFd) {
    std::vector<std::string> carried;
    auto undo = [&] {
        for (const std::string& name : carried) ::unlinkat(stagingFd_, name.c_str(), 0);
        return false;
    };
    const auto ours = [&](const std::string& name) {
        return Listed(names_, name) || Listed(dropped_, name) || name == kManifestName;
    };
    for (const std::string& name : NamesIn(folderFd)) {
        if (ours(name)) continue;
        struct stat info {};
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return undo();
        if (IsTemporaryName(name)) {
            // Another writer's file in the making would be lost with the old folder.
            FdCloser other(::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            if (other.get() >= 0 && ::flock(other.get(), LOCK_SH | LOCK_NB) != 0) return undo();
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            if (::linkat(folderFd, name.c_str(), stagingFd_, name.c_str(), 0) != 0) return undo();
        } else if (S_ISLNK(info.st_mode)) {
            std::string to(static_cast<std::size_t>(info.st_size) + 1, '\0');
            const ssize_t n = ::readlinkat(folderFd, name.c_str(), to.data(), to.size());
            if (n < 0 || static_cast<std::size_t>(n) >= to.size()) return undo();
            to.resize(static_cast<std::size_t>(n));
            if (::symlinkat(to.c_str(), stagingFd_, name.c_str()) != 0) return undo();
        } else {
            return undo();
        }
        carried.push_back(name);
    }
    struct stat folder {};
    if (::fstat(folderFd, &folder) == 0) KeepOwnerAndMode(stagingFd_, folder);
    ::fsync(stagingFd_);
    if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, folder_.c_str(), RENAME_EXCHANGE) != 0) return undo();
    SyncFolder(FolderOf(folder_));
    // staging_ now names the old folder, folderFd still refers to it.
    for (const std::string& name : NamesIn(folderFd))
        if (!ours(name) && !Listed(carried, name) && !IsTemporaryName(name))
            ::renameat2(folderFd, name.c_str(), stagingFd_, name.c_str(), RENAME_NOREPLACE);
    std::error_code ec;
    fs::remove_all(staging_, ec);
    return true;
}

// Renames the files of the set into the folder one by one: the old manifest
// goes first and the new one comes last, so that a set left part-way has no
// manifest, or files that do not match it.
void ReplacementFileSet::renameInto(int folderFd) {
    if (::unlinkat(folderFd, kManifestName, 0) != 0 && errno != ENOENT)
        throw FileError(target_ / kManifestName, "cannot be replaced: " + ErrnoText(errno));
    ::fsync(folderFd);
    for (const std::string& name : names_)
        if (::renameat(stagingFd_, name.c_str(), folderFd, name.c_str()) != 0)
            throw FileError(target_ / name, "cannot be replaced: " + ErrnoText(errno));
    for (const std::string& name : dropped_) ::unlinkat(folderFd, name.c_str(), 0);
    if (::renameat(stagingFd_, kManifestName, folderFd, kManifestName) != 0)
        throw FileError(target_ / kManifestName, "cannot be replaced: " + ErrnoText(errno));
    ::fsync(folderFd);
    ::rmdir(staging_.c_str());
}

// --- reading and copying -----------------------------------------------------------

std::string ReadWholeFile(const fs::path& file, std::uintmax_t maxBytes) {
    FdCloser fd(OpenRegularFile(file, "cannot be opened: ", "cannot be read: "));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw FileError(file, "cannot be read: " + ErrnoText(errno));
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        throw FileError(file, "is too large (" + std::to_string(info.st_size) + " bytes; at most " +
                                  std::to_string(maxBytes) + " are read)");
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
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
