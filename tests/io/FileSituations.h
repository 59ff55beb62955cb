// Where users' files live, for the tests of writing files: as an ordinary
// user (root ignores file permissions), on a file system of its own (a small
// tmpfs mounted for the test: another device, a full disk, a mount point as
// containers mount output folders), and in child processes that are killed
// while they write.
//
// A situation that the test process cannot make (mounting needs root; acting
// as another user needs root or an ordinary user already) makes the test
// skip with a message that says so; CI runs the tests as root, where each of
// them runs.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pkavra::test {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// While it lives, the process (all of its threads) acts on files as the
// ordinary user "nobody" when it runs as root; an ordinary user is one
// already and stays who it is.
class OrdinaryUser {
public:
    // Empty when the process can act as an ordinary user; else why not.
    static std::string Unavailable() {
        if (::geteuid() != 0) return {};
        OrdinaryUser probe;
        return probe.ok_ ? std::string() : "cannot act as the user nobody: " + probe.problem_;
    }

    OrdinaryUser() {
        if (::geteuid() != 0) return;
        groups_.resize(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        if (::getgroups(static_cast<int>(groups_.size()), groups_.data()) < 0) groups_.clear();
        const gid_t nogroup = kNogroup;
        dropped_ = true;
        if (::setgroups(1, &nogroup) != 0 || ::setegid(kNogroup) != 0 || ::seteuid(kNobody) != 0) {
            problem_ = std::strerror(errno);
            ok_ = false;
        }
    }
    ~OrdinaryUser() {
        if (!dropped_) return;
        [[maybe_unused]] const int a = ::seteuid(0);
        [[maybe_unused]] const int b = ::setegid(0);
        [[maybe_unused]] const int c = ::setgroups(groups_.size(), groups_.data());
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

private:
    std::vector<gid_t> groups_;
    bool dropped_ = false;
    bool ok_ = true;
    std::string problem_;
};

// Hands a file or folder to the user the tests act as (nobody, when root).
inline void GiveToOrdinaryUser(const fs::path& path) {
    if (::geteuid() == 0) {
        [[maybe_unused]] const int r = ::lchown(path.c_str(), kNobody, kNogroup);
    }
}

// The words that run a shell command as the ordinary user ("" for one).
inline std::string AsOrdinaryUser() { return ::geteuid() == 0 ? "runuser -u nobody -- " : ""; }

// A tmpfs of `bytes` mounted on the folder `where` for the life of the
// object: a file system of its own (another device than the folder's parent).
class MountedTmpfs {
public:
    MountedTmpfs(fs::path where, std::size_t bytes) : where_(std::move(where)) {
        fs::create_directories(where_);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        if (::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0) mounted_ = true;
        else problem_ = "cannot mount a tmpfs on " + where_.string() + " (" + std::strerror(errno) + ")";
    }
    ~MountedTmpfs() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    MountedTmpfs(const MountedTmpfs&) = delete;
    MountedTmpfs& operator=(const MountedTmpfs&) = delete;

    // Empty once mounted; else why not, for the test's skip message.
    const std::string& Problem() const { return problem_; }
    const fs::path& Path() const { return where_; }

private:
    fs::path where_;
    bool mounted_ = false;
    std::string problem_;
};

// Runs `work` in a child process; its exit status (128 + signal when a signal ended it).
inline int InChild(const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(work());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The temporary files and folders of writers in a folder.
inline std::vector<std::string> TemporariesIn(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with(".pkavra-")) found.push_back(e.path().filename().string());
    return found;
}

}  // namespace pkavra::test
