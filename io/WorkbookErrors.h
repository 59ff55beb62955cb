// Errors of the workbook layer.
//
// Each what() is one line that a user can act on, starting with where the
// problem is and ending with what it is:
//   Workbook "in.xlsx": part "xl/workbook.xml" is not well-formed XML (...)
//   Workbook "in.xlsx", sheet "Soil": there is no such worksheet
//   Workbook "in.xlsx", sheet "Cycles", range "Oxid": there is no range of that name on this sheet
//   Workbook "in.xlsx", sheet "Cycles", range "Oxid", cell P29: expected a number, found the text "n/a"
// The parts are also available one by one. Parts that are unknown (an array
// made in memory has no file) are left out of the message.
#pragma once

#include <filesystem>
#include <string>

#include "FileOps.h"

namespace pkavra {

// Something is wrong with a workbook file as a whole: it cannot be read, is
// not a workbook, is damaged, or cannot be saved.
class WorkbookError : public FileError {
public:
    WorkbookError(std::filesystem::path file, std::string problem);

protected:
    WorkbookError(std::filesystem::path file, std::string problem, const std::string& message);
};

// A worksheet is missing or cannot be used.
class SheetError : public WorkbookError {
public:
    SheetError(std::filesystem::path file, std::string sheet, std::string problem);
    const std::string& sheet() const noexcept { return sheet_; }

protected:
    SheetError(std::filesystem::path file, std::string sheet, std::string problem, const std::string& message);

private:
    std::string sheet_;
};

// A range is missing, is not a plain range of cells, or does not have the
// shape its reader needs. range() is the defined name or the address asked for.
class RangeError : public SheetError {
public:
    RangeError(std::filesystem::path file, std::string sheet, std::string range, std::string problem);
    const std::string& range() const noexcept { return range_; }

protected:
    RangeError(std::filesystem::path file, std::string sheet, std::string range, std::string problem,
               const std::string& message);

private:
    std::string range_;
};

// One cell cannot be read or written as asked (text where a number is
// expected, a text too long for a cell). cell() is its address ("P29").
class CellError : public RangeError {
public:
    CellError(std::filesystem::path file, std::string sheet, std::string range, std::string cell,
              std::string problem);
    const std::string& cell() const noexcept { return cell_; }

private:
    std::string cell_;
};

}  // namespace pkavra
