#pragma once
// A program folder of its own for each test: the two workbook templates
// copied from the build, no "Data" folder until a command makes one.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../io/WorkbookTestSupport.h"
#include "app/FarmSession.h"
#include "io/Workbook.h"

namespace pkavra::test {

inline const std::filesystem::path kBuiltTemplates = std::filesystem::path(PKAVRA_BINARY_DIR) / "bin";

// A whole file's bytes; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteText(const std::filesystem::path& f, const std::string& text) {
    std::ofstream(f, std::ios::binary) << text;
}

struct ProgramFolder {
    TempDir dir;
    std::filesystem::path folder = dir / "program";
    ProgramFolder() {
        std::filesystem::create_directory(folder);
        for (const char* name : {"Input Template.xlsx", "Output Template.xlsx"})
            std::filesystem::copy_file(kBuiltTemplates / name, folder / name);
    }
    ProgramFiles Files() const { return ProgramFiles(folder); }
    // A copy of the example input workbook under `name` in the test folder.
    std::filesystem::path ExampleInput(const std::string& name = "farm.xlsx") const {
        const auto file = dir / name;
        std::filesystem::copy_file(folder / "Input Template.xlsx", file);
        return file;
    }
};

// Another program changes one cell of a workbook on disk (as a spreadsheet
// program saving it would), with a modification time that differs for sure.
template <class Value>
void EditOnDisk(const std::filesystem::path& file, const std::string& sheet, int row, int column, Value value) {
    const auto before = std::filesystem::last_write_time(file);
    {
        Workbook book(file);
        book.sheet(sheet).cell(row, column).setValue(CellValue(value));
        book.saveAs(file);
    }
    std::filesystem::last_write_time(file, before + std::chrono::seconds(2));
}

inline CellValue CellOnDisk(const std::filesystem::path& file, const std::string& sheet, int row, int column) {
    Workbook book(file);
    return book.sheet(sheet).cell(row, column).cellValue();
}

}  // namespace pkavra::test

namespace pkavra::test {

// Another program changes cell (r, c) of a named range on disk.
template <class Value>
void EditRangeOnDisk(const std::filesystem::path& file, const std::string& sheet, const std::string& name, int r,
                     int c, Value value) {
    const auto before = std::filesystem::last_write_time(file);
    {
        Workbook book(file);
        Range range = book.sheet(sheet).range(name);
        CellArray cells = range.value();
        cells(r, c) = CellValue(value);
        range.setValue(cells);
        book.saveAs(file);
    }
    std::filesystem::last_write_time(file, before + std::chrono::seconds(2));
}

inline CellArray RangeOnDisk(const std::filesystem::path& file, const std::string& sheet, const std::string& name) {
    Workbook book(file);
    return book.sheet(sheet).range(name).value();
}

}  // namespace pkavra::test
