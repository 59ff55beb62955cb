// File operations that never leave a half-written file behind.
//
// Every write goes to a temporary file in the target's folder; only when that
// file is complete (written, flushed to disk) is it renamed over the target,
// so a failure at any point leaves the old target untouched. The rename is
// atomic on POSIX file systems: another program sees either the old or the
// new file, never a mixture.
//
// Temporary files and folders are named ".pkavra-XXXXXXXX.tmp" (eight
// hexadecimal digits), whatever the target's name, so that a target name of
// up to 255 bytes can be written. The writer holds a lock (flock) on each
// while it works; one that nobody holds was left by a writer that was killed,
// and the next write into the same folder removes it.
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

// Runs `write`; a FileError it throws names `shown` instead: the file as the
// user will find it, not the temporary place it was written in.
template <class Write>
void NamingFile(const std::filesystem::path& shown, Write&& write) {
    try {
        write();
    } catch (const FileError& e) {
        throw FileError(shown, e.problem());
    }
}

// Throws FileError when `target` cannot be replaced as ReplacementFile
// replaces it, without writing anything: for the checks before a long job.
// Refused are: a folder or any other file that is not a regular one; a
// missing folder; a file that the user could not write (read-only for them,
// as a shell's redirection refuses it; root may write any); a folder in
// which the user cannot make files; and a file with more than one hard link,
// since a new file in its place would leave the other names with the old
// contents. A symbolic link is checked as the file it points to.
void CheckReplaceable(const std::filesystem::path& target);

// A file being written in place of a target. The bytes go to a temporary file
// beside the target; commit() flushes it to disk and renames it over the
// target. Without a successful commit() the destructor removes the temporary
// file and the target stays as it was. An existing target keeps its
// permission bits, and its owner and group where the process may set them
// (run as root); a symbolic link as target replaces the file it points to,
// or makes that file when it does not exist yet (a link that points nowhere).
class ReplacementFile {
public:
    // Throws FileError when CheckReplaceable refuses the target, its links
    // lead round in a loop, or the temporary file cannot be created.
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
    int fd_ = -1;                      // holds the temporary file's lock
    bool committed_ = false;
};

// The name of the manifest that every set of files carries: one line per
// file (file,bytes,sha256), written after all of them; it names the files of
// the set and those of earlier sets in the folder that are still there.
inline constexpr const char* kManifestName = "Manifest.csv";

// Throws FileError when a set of files cannot be written into `folder` (see
// ReplacementFileSet): it is no folder, it is read-only for the user, or it
// is missing and cannot be made.
void CheckSetFolder(const std::filesystem::path& folder);

// A set of files written in place of the files of the same names in a folder
// (other files of the folder stay), with a manifest, kManifestName, that
// names each file of the set with its size and SHA-256 digest. The files go
// into a temporary folder; until commit() the target folder is not touched,
// and without a successful commit() the destructor removes the temporary
// folder, so a failure while writing the set (a full disk) leaves the
// earlier set whole.
//
// commit() puts the whole folder in place at once where it can: a new
// folder by renaming the temporary one, an existing one by exchanging the
// two (renameat2), after the folder's other files were linked into the new
// one. Then a reader sees the old set or the new one, never a mixture, also
// when the writer is killed. Where a folder cannot be exchanged (a mount
// point, as containers mount output folders; a folder holding subfolders;
// the current folder), the files are renamed into it one by one: the old
// manifest is removed first and the new one written last, so a set that a
// killed writer left part-way shows as one without a manifest, or with files
// that do not match it. Writers of this program into one folder take turns.
//
// A symbolic link inside the folder is never followed: a file of the set
// replaces the link, not the file it points to. A link as the folder itself
// is followed.
class ReplacementFileSet {
public:
    // Throws FileError as CheckSetFolder does, or when the temporary folder
    // cannot be made.
    explicit ReplacementFileSet(std::filesystem::path folder);
    ~ReplacementFileSet();
    ReplacementFileSet(const ReplacementFileSet&) = delete;
    ReplacementFileSet& operator=(const ReplacementFileSet&) = delete;

    // Writes one file of the set (a plain name, no folder). Throws FileError
    // naming the file in the target folder when it cannot be written, or
    // when that file is a folder or another kind of file that cannot be
    // replaced, or read-only for the user.
    void add(const std::string& name, std::string_view contents);
    // For a file that its writer makes itself (streamed, or by a library that
    // writes to a path): checks the name as add() does and returns the path
    // where the complete file must lie when commit() is called.
    std::filesystem::path place(const std::string& name);
    // Throws FileError as add() does when a file of that name could not be
    // part of the set: for the checks before a long job.
    void check(const std::string& name) const;
    // A file of that name in the target folder is removed by commit(): a
    // file that the new set supersedes without replacing it.
    void drop(const std::string& name);
    // Moves the set in; returns the files, in the order added, and the
    // manifest last. Throws FileError.
    std::vector<std::filesystem::path> commit();

    // True when the set is staged beside the folder, to be put in place as a
    // whole; false when it is staged inside the folder (a mount point, ...).
    bool besideFolder() const noexcept { return !stagedInside_; }
    const std::filesystem::path& temporaryFolder() const noexcept { return staging_; }

private:
    std::filesystem::path member(const std::string& name) const;
    std::string manifest() const;
    std::string carried(int folderFd) const;
    void writeManifest(const std::string& lines) const;
    bool exchange(int folderFd);
    void renameInto(int folderFd);

    std::filesystem::path target_;  // as the caller named it
    std::filesystem::path folder_;  // the folder the files go into (a link to it followed)
    std::filesystem::path staging_;
    int stagingFd_ = -1;            // holds the temporary folder's lock
    bool stagedInside_ = false;
    std::vector<std::string> names_;
    std::vector<std::string> dropped_;
    bool committed_ = false;
};

// Writes `contents` as the whole new content of `target` through a
// ReplacementFile. Throws FileError naming the target.
void WriteFileReplacing(const std::filesystem::path& target, std::string_view contents);

// Reads a whole file. Throws FileError naming the file when it cannot be read,
// is no regular file (a folder, a named pipe, a device: refused at once,
// without waiting for a writer) or is larger than maxBytes.
std::string ReadWholeFile(const std::filesystem::path& file, std::uintmax_t maxBytes);

// Copies `source` byte for byte onto `target`, replacing an existing target
// completely (also by a shorter file). The copy is written beside the target
// and renamed over it only when complete. Throws FileError naming the file
// that failed.
void CopyFile(const std::filesystem::path& source, const std::filesystem::path& target);

// Removes the temporary files and folders (".pkavra-XXXXXXXX.tmp") in
// `folder` that no writer holds: those that killed writers left. Never fails.
void RemoveStaleTemporaries(const std::filesystem::path& folder) noexcept;

}  // namespace pkavra
