// Shared by the libFuzzer targets: a scratch folder per process, workbooks
// made from bytes or from a list of parts, and reading everything a workbook
// offers through the workbook layer's public interface.
//
// A parts list is the fuzz input of the targets that zip the workbook
// themselves, so that mutations reach the XML instead of dying on the
// archive's checksums. Parts are separated by the byte 0x01 (which XML never
// holds); each is its entry name, a line feed, then its content:
//   [Content_Types].xml\n<?xml ...?><Types ...>...\x01_rels/.rels\n<?xml ...
#pragma once

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "io/Workbook.h"

namespace pkavra::fuzz {

namespace fs = std::filesystem;

using Parts = std::vector<std::pair<std::string, std::string>>;

// A finding of a target's own checks: printed, then abort() so that libFuzzer
// keeps the input that led here.
[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

// A folder of this process under the temporary folder, removed at exit.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "pkavra-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) Fail("mkdtemp");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// libFuzzer calls the target again and again in one process: one folder for all calls.
inline const ScratchDir& Scratch() {
    static const ScratchDir dir;
    return dir;
}

inline void WriteFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Fail("cannot write " + file.string());
}

inline std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Parts SplitParts(std::string_view input) {
    Parts parts;
    while (!input.empty()) {
        const std::size_t end = input.find('\x01');
        const std::string_view part = input.substr(0, end);
        const std::size_t newline = part.find('\n');
        parts.emplace_back(std::string(part.substr(0, newline)),
                           newline == std::string_view::npos ? std::string() : std::string(part.substr(newline + 1)));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return parts;
}

// Zips the parts (stored, not compressed: quicker, and the reader must take
// both). A name libzip refuses (empty, repeated) is left out. False when no
// archive could be written.
inline bool WriteZip(const fs::path& file, const Parts& parts) {
    int error = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return false;
    for (const auto& [name, content] : parts) {
        if (name.empty()) continue;
        zip_source_t* s = zip_source_buffer(z, content.data(), content.size(), 0);
        if (!s) continue;
        const zip_int64_t index = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(s);
            continue;
        }
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        return false;
    }
    return true;
}

// The entries of a zip archive held in memory that libzip can read; at most
// 64 MB in all, so that a bomb costs the fuzzer no more than the layer allows.
inline Parts ReadZipParts(std::string_view bytes) {
    Parts parts;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) return parts;
    zip_t* z = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!z) {
        zip_source_free(source);
        return parts;
    }
    std::uint64_t total = 0;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n && i < 10000; ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
            !(st.valid & ZIP_STAT_NAME))
            continue;
        if (st.size > (64u << 20) - total) break;
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (!f) continue;
        std::string content(st.size, '\0');
        const zip_int64_t got = zip_fread(f, content.data(), content.size());
        zip_fclose(f);
        if (got < 0) continue;
        content.resize(static_cast<std::size_t>(got));
        total += content.size();
        parts.emplace_back(st.name, std::move(content));
    }
    zip_close(z);
    return parts;
}

// The area every sheet is read in as a whole; cells beyond it are read one
// by one where the parts mention them.
constexpr CellArea kWindow{1, 1, 128, 32};

// What the parts mention that a reader may ask for: defined names, and cell
// addresses that are no plain cell inside kWindow (whichever part holds them;
// asking for too much is harmless). A few hundred of each keep a call quick.
struct Mentions {
    std::vector<std::string> names;
    std::vector<std::string> cells;
};

inline Mentions ScanParts(const Parts& parts) {
    constexpr std::size_t kMax = 300;
    std::set<std::string> names, cells;
    for (const auto& [name, content] : parts) {
        pugi::xml_document doc;
        if (!doc.load_buffer(content.data(), content.size())) continue;
        for (const pugi::xpath_node& n : doc.select_nodes("//*[local-name()='definedName']/@name"))
            if (names.size() < kMax) names.insert(n.attribute().value());
        for (const pugi::xpath_node& n : doc.select_nodes("//*[local-name()='c']/@r")) {
            const std::string r = n.attribute().value();
            const std::optional<CellArea> area = ParseArea(r);
            const bool inWindow = area && area->cellCount() == 1 && kWindow.contains(area->firstRow, area->firstColumn);
            if (!inWindow && cells.size() < kMax) cells.insert(r);
        }
    }
    return {{names.begin(), names.end()}, {cells.begin(), cells.end()}};
}

// Runs one read; the layer's own errors (naming what is wrong) are expected
// for broken input, anything else escapes to the fuzzer as a finding.
template <typename Read>
void Tolerating(Read read) {
    try {
        read();
    } catch (const FileError& e) {
        if (std::string_view(e.what()).empty()) Fail("an error without a message");
    }
}

// Reads every worksheet's window, each mentioned cell on every sheet, and
// every mentioned name on every sheet.
inline void ReadEverything(Workbook& book, const Mentions& mentions) {
    for (const std::string& sheetName : book.sheetNames()) {
        Tolerating([&] {
            Worksheet& sheet = book.sheet(sheetName);
            Tolerating([&] {
                const CellArray all = sheet.area(kWindow).value();
                for (int r = 1; r <= all.rows(); ++r)
                    for (int c = 1; c <= all.columns(); ++c) (void)all(r, c).displayText();
            });
            for (const std::string& cell : mentions.cells)
                Tolerating([&] { (void)sheet.range(cell).cellValue().displayText(); });
            for (const std::string& name : mentions.names) {
                const bool has = sheet.hasName(name);
                Tolerating([&] {
                    const Range range = sheet.range(name);
                    if (!has && !ParseArea(name))
                        Fail("range() found the name \"" + name + "\" that hasName() denies");
                    (void)range.value();
                });
            }
        });
    }
}

// Opens the file and reads everything; the file must stay as it was and the
// workbook unmodified.
inline void ReadWorkbook(const fs::path& file, const Mentions& mentions) {
    const std::string before = ReadFile(file);
    Tolerating([&] {
        Workbook book(file);
        ReadEverything(book, mentions);
        if (book.isModified()) Fail("reading marked the workbook modified");
    });
    if (ReadFile(file) != before) Fail("reading changed the file");
}

// --- writing -----------------------------------------------------------------

// One write of the write targets, 16 bytes of their input:
//   sheet, kind, row (2 bytes), column (2), rows, columns, payload (8).
// The kind's low 3 bits choose what is written; for a text its bits 3..6 give
// the length (up to 8 bytes of the payload).
struct WriteOp {
    static constexpr std::size_t kSize = 16;
    std::uint8_t sheet, kind;
    std::uint16_t row, column;
    std::uint8_t rows, columns;
    unsigned char payload[8];
};

// The plan at the front of a write target's input: a count byte (0..7 used),
// then that many writes; `rest` is what follows (the workbook).
inline std::vector<WriteOp> SplitPlan(std::string_view input, std::string_view& rest) {
    std::vector<WriteOp> ops;
    rest = {};
    if (input.empty()) return ops;
    const std::size_t count = static_cast<unsigned char>(input[0]) % 8;
    if (input.size() < 1 + count * WriteOp::kSize) return ops;
    for (std::size_t i = 0; i < count; ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(input.data()) + 1 + i * WriteOp::kSize;
        WriteOp op{b[0], b[1], static_cast<std::uint16_t>(b[2] | b[3] << 8), static_cast<std::uint16_t>(b[4] | b[5] << 8),
                   b[6], b[7], {}};
        std::memcpy(op.payload, b + 8, 8);
        ops.push_back(op);
    }
    rest = input.substr(1 + count * WriteOp::kSize);
    return ops;
}

inline bool ValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        const std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

// What a cell must read as after the value was written and the workbook saved
// and opened again (an empty text clears the cell, as typed into a
// spreadsheet); nullopt when only "the same as before saving" is known (a text
// that is no valid UTF-8 is stored mended).
inline std::optional<CellValue> ReadBackOf(const CellValue& written) {
    if (written.kind() == CellKind::Number && !std::isfinite(written.number())) return CellValue::fromError("#NUM!");
    if (written.kind() == CellKind::Text && written.text().empty()) return CellValue();
    if (written.kind() == CellKind::Text && !ValidUtf8(written.text())) return std::nullopt;
    return written;
}

inline std::string Show(const CellValue& v) {
    switch (v.kind()) {
        case CellKind::Empty: return "empty";
        case CellKind::Number: return "number " + FormatStoredNumber(v.number());
        case CellKind::Text: return "text \"" + v.text() + "\"";
        case CellKind::Boolean: return v.boolean() ? "TRUE" : "FALSE";
        case CellKind::Error: return "error " + v.errorCode();
    }
    return "?";
}

// Applies one write; the values it gave each cell go into `expected`
// (sheet, row, column). A write the layer refuses changes nothing.
using Expected = std::map<std::tuple<std::string, int, int>, std::optional<CellValue>>;

inline void ApplyWrite(Workbook& book, const std::vector<std::string>& sheets, const WriteOp& op, Expected& expected) {
    if (sheets.empty()) return;
    const std::string& name = sheets[op.sheet % sheets.size()];
    const CellArea area{op.row + 1, op.column + 1, op.row + 1 + op.rows % 3, op.column + 1 + op.columns % 3};
    double number = 0;
    std::memcpy(&number, op.payload, sizeof number);
    const std::string text(reinterpret_cast<const char*>(op.payload), std::min<std::size_t>(8, (op.kind >> 3) % 16));
    CellArray array(area.rows(), area.columns());
    switch (op.kind % 6) {
        case 0: array(1, 1) = number; break;
        case 1: array(1, 1) = text; break;
        case 2: array(1, 1) = CellValue::fromBoolean(op.payload[0] & 1); break;
        case 3: break;  // empty: clears
        case 4: break;  // clearContents
        case 5:         // an array of numbers, texts and gaps
            for (int r = 1; r <= array.rows(); ++r)
                for (int c = 1; c <= array.columns(); ++c) {
                    const int k = (r * 3 + c) % 3;
                    if (k == 0) array(r, c) = number * r + c;
                    if (k == 1) array(r, c) = text + std::to_string(r);
                }
            break;
    }
    try {
        Worksheet& sheet = book.sheet(name);
        Range range = sheet.area(area);
        if (op.kind % 6 == 4) {
            range.clearContents();
        } else if (op.kind % 6 == 5) {
            range.setValue(array);
        } else {
            range.setValue(array(1, 1));
            for (int r = 1; r <= array.rows(); ++r)
                for (int c = 1; c <= array.columns(); ++c) array(r, c) = array(1, 1);
        }
    } catch (const FileError&) {
        return;
    }
    for (int r = 1; r <= area.rows(); ++r)
        for (int c = 1; c <= area.columns(); ++c)
            expected[{name, area.firstRow + r - 1, area.firstColumn + c - 1}] = ReadBackOf(array(r, c));
}

// What a reader sees of a workbook: every sheet's window and mentioned cells,
// or the error text of what cannot be read.
inline std::vector<std::string> Snapshot(Workbook& book, const Mentions& mentions) {
    std::vector<std::string> seen;
    for (const std::string& name : book.sheetNames()) {
        try {
            Worksheet& sheet = book.sheet(name);
            const CellArray all = sheet.area(kWindow).value();
            for (int r = 1; r <= all.rows(); ++r)
                for (int c = 1; c <= all.columns(); ++c) seen.push_back(Show(all(r, c)));
            for (const std::string& cell : mentions.cells) {
                try {
                    seen.push_back(cell + " " + Show(sheet.range(cell).cellValue()));
                } catch (const FileError&) {
                    seen.push_back(cell + " unreadable");
                }
            }
        } catch (const FileError&) {
            seen.push_back(name + " unreadable");
        }
    }
    return seen;
}

// Opens the workbook, applies the writes, saves it under another name and
// opens that: each written cell reads back as written, and everything reads
// as it did in memory before saving. A workbook that opened and took the
// writes must save and open again.
inline void WriteSaveReopen(const fs::path& file, const std::vector<WriteOp>& ops, const Mentions& mentions) {
    std::optional<Workbook> book;
    try {
        book.emplace(file);
    } catch (const FileError&) {
        return;
    }
    const std::vector<std::string> sheets = book->sheetNames();
    Expected expected;
    for (const WriteOp& op : ops) ApplyWrite(*book, sheets, op, expected);
    const std::vector<std::string> before = Snapshot(*book, mentions);
    const fs::path saved = Scratch() / "saved.xlsx";
    try {
        book->saveAs(saved);
    } catch (const FileError& e) {
        Fail(std::string("saving failed: ") + e.what());
    }
    std::optional<Workbook> again;
    try {
        again.emplace(saved);
    } catch (const FileError& e) {
        Fail(std::string("the saved workbook does not open: ") + e.what());
    }
    for (const auto& [where, value] : expected) {
        if (!value) continue;
        const auto& [name, row, column] = where;
        const CellValue got = again->sheet(name).cell(row, column).cellValue();
        if (!(got == *value))
            Fail(name + "!" + CellName(row, column) + " was written as " + Show(*value) + ", reads back as " + Show(got));
    }
    const std::vector<std::string> after = Snapshot(*again, mentions);
    for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
        const std::string was = i < before.size() ? before[i] : "nothing";
        const std::string is = i < after.size() ? after[i] : "nothing";
        if (was != is)
            Fail("the saved workbook reads otherwise than before saving: item " + std::to_string(i) + " was " + was +
                 ", is " + is);
    }
}

}  // namespace pkavra::fuzz
