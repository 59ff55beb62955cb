// The zip container of a workbook (internal to the workbook layer).
//
// The whole file is read into memory when it is opened, so that nothing on
// disk is kept open, the file is never written by reading, and a later save
// can copy unchanged entries from the original bytes whatever happened to the
// file meanwhile. Entry names are only ever compared, never used as paths.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Workbook.h"

struct zip;

namespace pkavra::detail {

// The new content of a part as a sequence of pieces: pieces of text held
// elsewhere (a worksheet's text, its rewritten rows), which must outlive the
// rebuild, and pieces it holds itself. A worksheet is saved without a copy
// of its text.
class PartText {
public:
    PartText() = default;
    explicit PartText(std::string text) { addOwned(std::move(text)); }
    PartText(PartText&&) = default;
    PartText& operator=(PartText&&) = default;
    PartText(const PartText&) = delete;
    PartText& operator=(const PartText&) = delete;

    void add(std::string_view piece);  // joined to the last piece when it follows it in memory
    void addOwned(std::string piece);
    const std::vector<std::string_view>& pieces() const { return pieces_; }

private:
    std::vector<std::string_view> pieces_;
    std::deque<std::string> owned_;  // a deque keeps its elements in place
};

class ZipArchive {
public:
    struct Entry {
        std::string name;
        std::uint64_t index = 0;
        std::uint64_t size = 0;            // uncompressed, as the archive declares it
        std::uint64_t compressedSize = 0;
        bool isDirectory = false;
    };

    // Throws WorkbookError naming `file` when the bytes are no zip archive, are
    // damaged, or break a limit (entry count, total size, encryption).
    ZipArchive(std::string bytes, const std::filesystem::path& file, const WorkbookLimits& limits);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const std::vector<Entry>& entries() const { return entries_; }
    // Part names compare case-insensitively, as the package format says.
    const Entry* find(const std::string& name) const;
    // Throws WorkbookError when the entry is larger than a part may be, or
    // compressed so strongly that it must be a zip bomb.
    void checkReadable(const Entry& entry) const;
    // The entry's uncompressed bytes, within the size and ratio limits.
    std::string read(const Entry& entry) const;

    // A new archive in memory: every entry in its original order, those in
    // `replaced` with the new content, those in `removed` left out, the others
    // copied as they are (their compressed data is not touched); those in
    // `replaced` that the archive lacks are added after the others.
    std::string rebuild(const std::map<std::string, PartText>& replaced, const std::set<std::string>& removed) const;

private:
    std::string bytes_;
    std::filesystem::path file_;
    WorkbookLimits limits_;
    zip* archive_ = nullptr;
    std::vector<Entry> entries_;
    std::map<std::string, std::size_t> byFoldedName_;
};

// ASCII lower case, for names that compare case-insensitively.
std::string FoldCase(std::string_view text);

// A size for messages: "262144000 bytes (250.0 MiB)", or "900 bytes".
std::string ByteCount(std::uint64_t bytes);

}  // namespace pkavra::detail
