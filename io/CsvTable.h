// Comma-separated tables for programs: reading a whole file into a header and
// rows of fields, and forming lines with the quoting that reading undoes.
//
// The format is RFC 4180's: fields separated by commas, a field that holds a
// comma, a quote or a line break is quoted, and a quote inside is doubled.
// Lines may end in CRLF or LF; a UTF-8 byte order mark before the header is
// dropped; blank lines are skipped.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "FileOps.h"

namespace pkavra {

struct CsvTable {
    std::vector<std::string> Header;
    std::vector<std::vector<std::string>> Rows;  // each as long as Header
    std::vector<int> Lines;                      // the file's line of each row, from 1

    // The column of that heading, or -1.
    int Column(std::string_view heading) const;
};

// A table that cannot be read: what() names the file and, where it applies,
// the line ("runs.csv, line 7: 4 fields where the header has 3").
class CsvError : public FileError {
public:
    CsvError(const std::filesystem::path& file, int line, const std::string& problem);
};

// The records of a CSV text one at a time, for files too large to hold as
// fields. Throws CsvError for an unclosed quote.
class CsvReader {
public:
    CsvReader(std::string_view text, std::filesystem::path nameForMessages);
    // The next record and the line it starts on; false at the end.
    bool Next(std::vector<std::string>& fields, int& line);

private:
    void SkipLineEnd();
    std::string Field();
    std::string Quoted();

    std::string_view text_;
    std::filesystem::path file_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

// Reads the table. Throws FileError when the file cannot be read and
// CsvError when it is empty, has an unclosed quote, or a row whose number of
// fields differs from the header's.
CsvTable ReadCsvTable(const std::filesystem::path& file);
CsvTable ParseCsvTable(std::string_view text, const std::filesystem::path& nameForMessages);

// Appends `field` quoted where needed, and a whole line of fields with its "\n".
void AppendCsvField(std::string& line, std::string_view field);
void AppendCsvLine(std::string& out, const std::vector<std::string>& fields);

// The shortest text that reads back as exactly `value` ("0.1", "1e+20", "nan").
std::string CsvNumber(double value);
// A field read back as a number; false for an empty field or one that is
// not wholly a number.
bool ParseCsvNumber(std::string_view field, double& value);

}  // namespace pkavra
