// File operations that never leave a half-written file behind.
//
// Every write goes to a temporary file in the target's folder; only when that
// file is complete (written, flushed to disk and closed) is it renamed over
// the target, so a failure at any point leaves the old target untouched.
// The rename is atomic on POSIX file systems: another program sees either the
// old or the new file, never a mixture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pkavra {

// A file could not be read or written. what() is one line that names the file
// and says what went wrong; file() and problem() give the two parts.
class FileError : public std::runtime_error {
public:
    FileError(std::filesystem::path file, std::string problem);

    const std::filesystem::path& file() const noexcept { return file_; }
    const std::string& problem() const noexcept { return problem_; }

protected:
    // For derived classes that compose their own message.
    FileError(std::filesystem::path file, std::string problem, const std::string& message);

private:
    std::filesystem::path file_;
    std::string problem_;
};

// A file being written in place of a target. The bytes go to a temporary file
// beside the target; commit() flushes it to disk and renames it over the
// target. Without a successful commit() the destructor removes the temporary
// file and the target stays as it was. An existing target keeps its
// permission bits; a symbolic link as target replaces the file it points to,
// or makes that file when it does not exist yet (a link that points nowhere).
class ReplacementFile {
public:
    // Throws FileError when the target is a folder or another kind of file
    // that is not a regular one, its folder does not exist (for a link: the
    // folder of the file it points to), its links lead round in a loop, or
    // the temporary file cannot be created.
    explicit ReplacementFile(std::filesystem::path target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    void write(std::string_view bytes);  // throws FileError
    void commit();                       // throws FileError; the target is untouched then

    const std::filesystem::path& target() const noexcept { return target_; }
    const std::filesystem::path& temporaryPath() const noexcept { return temporary_; }

private:
    void discard() noexcept;

    std::filesystem::path target_;     // as the caller named it, for messages
    std::filesystem::path finalPath_;  // the file actually replaced (links resolved)
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

// A set of files written in place of the files of the same names in a folder
// (other files of the folder stay). The files go into a temporary folder
// beside the target folder; commit() moves them in: the temporary folder
// itself when the target folder does not exist yet, else file by file (a
// rename needs no room on the disk, so a full disk cannot stop it half-way).
// Until then the target folder is not touched: without a successful commit()
// the destructor removes the temporary folder, and a failure while writing
// the set (a full disk) leaves the earlier set whole.
class ReplacementFileSet {
public:
    // Throws FileError when the target exists and is no folder, or its
    // parent folder cannot be made, or the temporary folder cannot be made.
    explicit ReplacementFileSet(std::filesystem::path folder);
    ~ReplacementFileSet();
    ReplacementFileSet(const ReplacementFileSet&) = delete;
    ReplacementFileSet& operator=(const ReplacementFileSet&) = delete;

    // Writes one file of the set (a plain name, no folder). Throws FileError
    // naming the file in the target folder when it cannot be written or when
    // that file is a folder or another kind of file that cannot be replaced.
    void add(const std::string& name, std::string_view contents);
    // Moves the set in; returns the files, in the order added. Throws FileError.
    std::vector<std::filesystem::path> commit();

    const std::filesystem::path& temporaryFolder() const noexcept { return staging_; }

private:
    std::filesystem::path target_;  // as the caller named it
    std::filesystem::path folder_;  // the folder the files go into (a link to it followed)
    std::filesystem::path staging_;
    std::vector<std::string> names_;
    bool committed_ = false;
};

// Writes `contents` as the whole new content of `target` through a
// ReplacementFile. Throws FileError naming the target.
void WriteFileReplacing(const std::filesystem::path& target, std::string_view contents);

// Reads a whole file. Throws FileError naming the file when it cannot be read,
// is no regular file (a folder, a named pipe, a device: refused at once,
// without waiting for a writer) or is larger than maxBytes.
std::string ReadWholeFile(const std::filesystem::path& file, std::uintmax_t maxBytes);

// Moves the complete file `from` in place of `target` by renaming it (the two
// must lie on one file system), following a link at `target` as a
// ReplacementFile does. Throws FileError naming the target; `from` then stays.
void MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& target);

// Copies `source` byte for byte onto `target`, replacing an existing target
// completely (also by a shorter file). The copy is written beside the target
// and renamed over it only when complete. Throws FileError naming the file
// that failed.
void CopyFile(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace pkavra
