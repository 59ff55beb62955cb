// Helpers for the workbook tests: temporary folders, zip files made from
// parts, small hand-written workbooks, and running the python helpers.
#pragma once

#include <sys/wait.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pkavra::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    // mkdtemp replaces the six X in place, so the pattern must be a writable string that ends in
    // them; path_ takes the finished name afterwards. The new folder is open to its owner only,
    // which matters to tests that run the program as another user.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "pkavra-wb-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // The error_code form of remove_all does not throw, which a destructor must not do; what
    // cannot be removed is left behind without a message.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    // Deleting the copy operations also keeps the compiler from making move operations.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    // Follows the rule of fs::path: a relative name lands in the folder, while an absolute one
    // such as "/dev/null" replaces it.
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

using Parts = std::vector<std::pair<std::string, std::string>>;

// Replaces an existing file as a whole. Binary mode and the explicit length keep zero bytes and
// line ends as they are.
inline void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A file that is missing or cannot be opened gives an empty string, just as an empty file does,
// and no exception. Comparing with bytes read earlier from a file with content therefore also
// shows that the file is still there.
inline std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A zip archive holding the parts in the given order.
inline void WriteZip(const fs::path& file, const Parts& parts) {
    int error = 0;
    // Creates the file, or drops the entries of an existing archive, so nothing of an earlier one
    // mixes with the new parts.
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) throw std::runtime_error("zip_open failed");
    for (const auto& [name, content] : parts) {
        // The final 0 leaves the buffer with the caller, and libzip does not copy it: the bytes
        // are read when zip_close writes the archive. The parts must therefore stay alive and
        // unchanged until then.
        zip_source_t* s = zip_source_buffer(z, content.data(), content.size(), 0);
        // Once the entry is added the archive owns the source, so it is not freed here. The flag
        // marks the name as UTF-8.
        if (!s || zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("zip_file_add");
    }
    // The archive is compressed and written here, not while entries are added, so this is where a
    // full disk or an unwritable folder shows up.
    if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

// Every entry of a zip archive, in its order, with uncompressed content.
inline Parts ReadZip(const fs::path& file) {
    int error = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &error);
    if (!z) throw std::runtime_error("cannot open zip " + file.string());
    Parts parts;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        // st.size is the uncompressed size, so the buffer takes the whole content in one read.
        std::string data(static_cast<std::size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        // An empty entry needs no read; its string already has length 0.
        if (st.size > 0) zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        // st.name points into memory of the open archive, so it has to be copied into the pair's
        // string before zip_close.
        parts.emplace_back(st.name, data);
    }
    zip_close(z);
    return parts;
}

// Gives a copy of the first part with that name. nullopt means that there is no such part, which
// is different from a part that is there but empty.
inline std::optional<std::string> FindPart(const Parts& parts, const std::string& name) {
    for (const auto& [n, content] : parts)
        if (n == name) return content;
    return std::nullopt;
}

// A small workbook written by hand, with the parts a spreadsheet application writes.
struct SheetLayout {
    // Goes into an XML attribute as it stands, so characters such as & and quotes must already be
    // written as entities.
    std::string name;
    std::string sheetData;        // the content of <sheetData>
    std::string before = "";      // elements before <sheetData> (dimension, cols, ...)
    std::string after = "";       // elements after it
};

// What BuildParts turns into a package. The strings are raw XML and are not checked or escaped; an
// empty definedNames or shared leaves out its element or part altogether.
struct BookLayout {
    std::vector<SheetLayout> sheets;
    std::string definedNames;             // <definedName> elements
    // The position counts: a shared-string cell refers to its text by index from 0, so the first
    // entry is 0.
    std::vector<std::string> shared;      // <si> contents
    // Adds a calculation chain with one fixed entry, cell A1 of sheet 1, whatever the sheets hold.
    bool calcChain = false;
    std::string workbookExtra = "";       // elements after <definedNames> (calcPr, ...)
};

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Used in two ways: as the namespace of the r:id attributes, and as the beginning of the
// relationship types, to which "/worksheet" or "/styles" is appended.
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Gathers the content types and the workbook's relationships while it goes through the layout, and
// closes both lists only when the optional parts are known. A part needs three things that agree:
// its entry in the package, its content type and its relationship, so a new kind of part has to be
// added in all three places.
inline Parts BuildParts(const BookLayout& layout) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    std::string types = decl + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                               "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                               "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    std::string rels = decl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::string sheets;
    Parts sheetParts;
    for (std::size_t i = 0; i < layout.sheets.size(); ++i) {
        // One number ties a sheet together: the second sheet gets sheet2.xml, sheetId 2 and rId2
        // in the workbook, its relationships and the content types alike.
        const std::string n = std::to_string(i + 1);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + std::string(kRelNs) +
                "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        sheets += "<sheet name=\"" + layout.sheets[i].name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        sheetParts.emplace_back("xl/worksheets/sheet" + n + ".xml",
                                decl + "<worksheet xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs + "\">" +
                                    layout.sheets[i].before + "<sheetData>" + layout.sheets[i].sheetData + "</sheetData>" +
                                    layout.sheets[i].after + "</worksheet>");
    }
    // Ids with a letter at the end (rIdS, rIdT, rIdC) cannot meet the numbered ids of the sheets,
    // however many there are.
    rels += "<Relationship Id=\"rIdS\" Type=\"" + std::string(kRelNs) + "/styles\" Target=\"styles.xml\"/>";
    types += "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    Parts parts;
    std::string sst;
    if (!layout.shared.empty()) {
        rels += "<Relationship Id=\"rIdT\" Type=\"" + std::string(kRelNs) + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        types += "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
        sst = decl + "<sst xmlns=\"" + kMainNs + "\">";
        for (const std::string& si : layout.shared) sst += "<si>" + si + "</si>";
        sst += "</sst>";
    }
    if (layout.calcChain) {
        rels += "<Relationship Id=\"rIdC\" Type=\"" + std::string(kRelNs) + "/calcChain\" Target=\"calcChain.xml\"/>";
        types += "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>";
    }
    types += "</Types>";
    rels += "</Relationships>";
    parts.emplace_back("[Content_Types].xml", types);
    parts.emplace_back("_rels/.rels", decl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                             "<Relationship Id=\"rId1\" Type=\"" + std::string(kRelNs) +
                                             "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    // The order of the elements is fixed by the format: views, sheets, defined names, then the
    // extras. An empty definedNames element would not be valid, so it is left out when there are
    // no names.
    parts.emplace_back("xl/workbook.xml", decl + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs +
                                              "\"><bookViews><workbookView/></bookViews><sheets>" + sheets + "</sheets>" +
                                              (layout.definedNames.empty() ? "" : "<definedNames>" + layout.definedNames + "</definedNames>") +
                                              layout.workbookExtra + "</workbook>");
    parts.emplace_back("xl/_rels/workbook.xml.rels", rels);
    for (auto& p : sheetParts) parts.push_back(std::move(p));
    // Four plain cell formats, so that a test's cells may use the style indexes 0 to 3.
    parts.emplace_back("xl/styles.xml", decl + "<styleSheet xmlns=\"" + std::string(kMainNs) +
                                            "\"><cellXfs count=\"4\"><xf/><xf/><xf/><xf/></cellXfs></styleSheet>");
    // sst is filled exactly when layout.shared has entries, so the part appears together with its
    // relationship and content type.
    if (!sst.empty()) parts.emplace_back("xl/sharedStrings.xml", sst);
    if (layout.calcChain)
        parts.emplace_back("xl/calcChain.xml", decl + "<calcChain xmlns=\"" + std::string(kMainNs) + "\"><c r=\"A1\" i=\"1\"/></calcChain>");
    return parts;
}

// Returns the path, so that a test can make a book and open it in one expression.
inline fs::path WriteBook(const fs::path& file, const BookLayout& layout) {
    WriteZip(file, BuildParts(layout));
    return file;
}

// Runs a shell command; its standard output and exit status.
struct CommandResult {
    // -1 stands for a command that could not be started or whose shell was ended by a signal; a
    // command that the shell cannot find gives the shell's own 127.
    int status = -1;
    std::string output;
};

inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    // The redirection is appended as text, so it belongs to the last command of a list: in "a; b"
    // the error output of b is captured, that of a is not. Group the commands in the text if the
    // errors of all of them are needed.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    // The output has been read to its end by now. Closing earlier could stop a command that is
    // still writing.
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote
    // added, and the text opened again: it's becomes 'it'\''s'. Spaces, $ and ; need nothing, and
    // an empty text becomes '', which is still an argument.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A python3 that can import openpyxl: the first python3 on the PATH, else the
// system's own (a PATH may put another python3 first).
inline std::optional<std::string> FindPythonWithOpenpyxl() {
    for (const char* candidate : {"python3", "/usr/bin/python3"}) {
        // A candidate that does not exist makes the shell return 127, so it is passed over just
        // like one without the module.
        if (RunCommand(std::string(candidate) + " -c 'import openpyxl'").status == 0) return std::string(candidate);
    }
    return std::nullopt;
}

// The message of what f throws, or "(no error)".
inline std::string Message(const std::function<void()>& f) {
    // Other exceptions than those derived from std::exception pass through to the caller.
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace pkavra::test
