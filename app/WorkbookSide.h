// One side of the program's workbooks, the input or the output: the file that
// is open and its contents as loaded into memory.
//
// Opening a side reads the file and leaves it as it is on disk. Users keep
// editing the workbook in their spreadsheet program while it is open here, so
// a side remembers the file's size and modification time when it loaded it,
// and Refresh() loads it anew when either has changed: a command that reads
// sees the latest values, and a command that writes starts from the file as
// it is now and keeps every edit made outside. Save() writes the whole
// workbook through the workbook layer's safe save (a temporary file renamed
// over the target).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "io/Workbook.h"

namespace pkavra {

class WorkbookSide {
public:
    WorkbookSide() = default;

    bool IsOpen() const { return book_.has_value(); }
    // The open file as it was named; empty while the side is closed.
    const std::filesystem::path& Path() const { return path_; }

    // Loads `file`. Throws WorkbookError (the side stays closed) when it cannot
    // be read, and std::logic_error when the side is open already.
    void Open(const std::filesystem::path& file);
    // Takes a workbook that was just saved to `file` as the open one, in
    // place of reading that file back. std::logic_error when the side is open.
    void Adopt(Workbook&& book, const std::filesystem::path& file);
    // Forgets the workbook; nothing happens when the side is closed. Nothing
    // is saved: every command saves what it writes.
    void Close();

    // True when the file's size or modification time differs from what was
    // loaded (also when it is gone).
    bool ChangedOnDisk() const;
    // Loads the file anew when it changed on disk; true when it did. Throws
    // WorkbookError when the changed file cannot be read; the side then keeps
    // what it had.
    bool Refresh();

    // The loaded workbook; std::logic_error while the side is closed.
    Workbook& Book();

    // Saves the workbook to Path() and remembers the saved file's stamp.
    // Throws WorkbookError; the file on disk then stays as it was.
    void Save();
    // Saves the workbook to `file`, which becomes the side's file. Throws
    // WorkbookError; the side then keeps its file.
    void SaveAs(const std::filesystem::path& file);

private:
    struct Stamp {
        bool exists = false;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type time{};
        bool operator==(const Stamp&) const = default;
    };
    static Stamp StampOf(const std::filesystem::path& file);

    std::optional<Workbook> book_;
    std::filesystem::path path_;
    Stamp stamp_;
};

}  // namespace pkavra
