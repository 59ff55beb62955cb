/*
 * Turns CSV text into records in one forward pass, and forms the quoted text of fields, lines and
 * numbers for output. Next drives the pass: it takes each field from Field, which hands over to
 * Quoted at an opening quote. Both stop on the comma, line end or end of text after the field, and
 * Next consumes it. The reader only views the caller's text, which must outlive it, while the
 * fields are copies. ParseCsvTable takes the first record as the header and holds the others to
 * its width.
 */
#include "CsvTable.h"

#include <charconv>
#include <cmath>

namespace pkavra {

namespace fs = std::filesystem;

namespace {

// 4 GiB; the shift is done in uintmax_t because the result does not fit a 32-bit int.
constexpr std::uintmax_t kMaxCsvBytes = std::uintmax_t{4} << 30;

std::string Where(const fs::path& file, int line) {
    std::string where = file.filename().string();
    if (line > 0) where += ", line " + std::to_string(line);
    return where;
}

}  // namespace

CsvReader::CsvReader(std::string_view text, fs::path nameForMessages) : text_(text), file_(std::move(nameForMessages)) {
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
}

bool CsvReader::Next(std::vector<std::string>& fields, int& firstLine) {
    fields.clear();
    while (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) SkipLineEnd();
    if (pos_ >= text_.size()) return false;
    firstLine = line_;
    for (;;) {
        fields.push_back(Field());
        // The last record needs no line end. After a final comma the loop runs once more, so "a,"
        // gives "a" and an empty field.
        if (pos_ >= text_.size()) return true;
        if (text_[pos_] == ',') {
            ++pos_;
            continue;
        }
        SkipLineEnd();
        return true;
    }
}

void CsvReader::SkipLineEnd() {
    // CRLF is stepped over as one line end, so it counts as one line.
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
}

std::string CsvReader::Field() {
    if (pos_ < text_.size() && text_[pos_] == '"') return Quoted();
    const std::size_t end = text_.find_first_of(",\r\n", pos_);
    const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
    std::string field(text_.substr(pos_, stop - pos_));
    pos_ = stop;
    return field;
}

std::string CsvReader::Quoted() {
    // Kept because line_ moves on with line breaks inside the field; the error names the line
    // where the quote opened.
    const int opened = line_;
    std::string field;
    ++pos_;
    for (;;) {
        if (pos_ >= text_.size()) throw CsvError(file_, opened, "a quoted field is not closed");
        const char c = text_[pos_++];
        if (c == '"') {
            // A doubled quote stands for one: "a""b" in quotes yields a"b, and a single quote ends
            // the field.
            if (pos_ < text_.size() && text_[pos_] == '"') {
                field += '"';
                ++pos_;
                continue;
            }
            break;
        }
        if (c == '\n') ++line_;
        field += c;
    }
    if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\r' && text_[pos_] != '\n')
        throw CsvError(file_, line_, "text follows a quoted field's closing quote");
    return field;
}

CsvError::CsvError(const fs::path& file, int line, const std::string& problem)
    : FileError(file, problem, Where(file, line) + ": " + problem) {}

int CsvTable::Column(std::string_view heading) const {
    for (std::size_t i = 0; i < Header.size(); ++i)
        if (Header[i] == heading) return static_cast<int>(i);
    return -1;
}

CsvTable ParseCsvTable(std::string_view text, const fs::path& nameForMessages) {
    CsvReader parser(text, nameForMessages);
    CsvTable table;
    int line = 0;
    if (!parser.Next(table.Header, line)) throw CsvError(nameForMessages, 0, "the file is empty");
    std::vector<std::string> fields;
    while (parser.Next(fields, line)) {
        if (fields.size() != table.Header.size())
            throw CsvError(nameForMessages, line,
                           std::to_string(fields.size()) + " fields where the header has " +
                               std::to_string(table.Header.size()));
        table.Rows.push_back(fields);
        table.Lines.push_back(line);
    }
    return table;
}

CsvTable ReadCsvTable(const fs::path& file) { return ParseCsvTable(ReadWholeFile(file, kMaxCsvBytes), file); }

void AppendCsvField(std::string& line, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        line += field;
        return;
    }
    line += '"';
    for (char c : field) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

void AppendCsvLine(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        AppendCsvField(out, fields[i]);
    }
    out += '\n';
}

std::string CsvNumber(double value) {
    if (std::isnan(value)) return "nan";
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

// Spaces around the number and one leading plus, which from_chars does not accept, are dropped
// first. A number out of double's range gives false. On false, value may still have been changed:
// "12x" stores 12 before the end check fails.
bool ParseCsvNumber(std::string_view field, double& value) {
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    if (field.starts_with('+')) field.remove_prefix(1);
    if (field.empty()) return false;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc() && end == field.data() + field.size();
}

}  // namespace pkavra
