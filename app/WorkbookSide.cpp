#include "WorkbookSide.h"

#include <stdexcept>
#include <system_error>
#include <utility>

namespace pkavra {

namespace fs = std::filesystem;

WorkbookSide::Stamp WorkbookSide::StampOf(const fs::path& file) {
    std::error_code ec;
    Stamp s;
    s.size = fs::file_size(file, ec);
    if (ec) return {};
    s.time = fs::last_write_time(file, ec);
    if (ec) return {};
    s.exists = true;
    return s;
}

void WorkbookSide::Open(const fs::path& file) {
    if (IsOpen()) throw std::logic_error("a workbook is open on this side already");
    // The stamp is taken first: a change made while the file is being read
    // then shows as a change at the next Refresh.
    const Stamp stamp = StampOf(file);
    book_.emplace(file);
    path_ = file;
    stamp_ = stamp;
}

void WorkbookSide::Adopt(Workbook&& book, const fs::path& file) {
    if (IsOpen()) throw std::logic_error("a workbook is open on this side already");
    book_.emplace(std::move(book));
    path_ = file;
    stamp_ = StampOf(file);
}

void WorkbookSide::Close() {
    book_.reset();
    path_.clear();
    stamp_ = {};
}

bool WorkbookSide::ChangedOnDisk() const { return IsOpen() && !(StampOf(path_) == stamp_); }

bool WorkbookSide::Refresh() {
    if (!ChangedOnDisk()) return false;
    const Stamp stamp = StampOf(path_);
    Workbook fresh(path_);  // throws; the side keeps what it had
    book_ = std::move(fresh);
    stamp_ = stamp;
    return true;
}

Workbook& WorkbookSide::Book() {
    if (!IsOpen()) throw std::logic_error("no workbook is open on this side");
    return *book_;
}

void WorkbookSide::Save() {
    Book().saveAs(path_);
    stamp_ = StampOf(path_);
}

void WorkbookSide::SaveAs(const fs::path& file) {
    Book().saveAs(file);
    path_ = file;
    stamp_ = StampOf(file);
}

}  // namespace pkavra
