// What reading a workbook may cost: each ceiling of WorkbookLimits refuses
// with "too large" and its figures, and the program reading a hostile or a
// large workbook stays within 4 times the XML it reads and under 1 GiB.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zip.h>

#include <array>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <random>

#include "io/Workbook.h"
#include "WorkbookTestSupport.h"

namespace pkavra {
namespace {

using test::Message;
using test::BookLayout;
using test::TempDir;
namespace fs = std::filesystem;

const fs::path kProgram = fs::path(PKAVRA_BINARY_DIR) / "bin" / "pkavra-run";
const fs::path kInputTemplate = fs::path(PKAVRA_BINARY_DIR) / "bin" / "Input Template.xlsx";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::uint64_t SizeOf(const test::Parts& parts, const std::string& name) { return test::FindPart(parts, name)->size(); }

// The parts every workbook reads when it is opened.
std::uint64_t PackageBytes(const test::Parts& parts) {
    std::uint64_t total = 0;
    for (const char* name : {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels"})
        total += SizeOf(parts, name);
    return total;
}

std::string Rows(int count, const std::string& cellText) {
    std::string xml;
    for (int r = 1; r <= count; ++r)
        xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\">" + cellText + "</c></row>";
    return xml;
}

// --- each ceiling ----------------------------------------------------------------

TEST(WorkbookLimits, TheXmlReadFromAWorkbookHasACeiling) {
    TempDir dir;
    BookLayout layout;
    layout.sheets = {{"Small", Rows(10, "<v>1</v>")}, {"Large", Rows(400, "<v>2</v>")}, {"Other", Rows(5, "<v>3</v>")}};
    const test::Parts parts = test::BuildParts(layout);
    test::WriteZip(dir / "in.xlsx", parts);
    const std::uint64_t package = PackageBytes(parts);
    const std::uint64_t small = SizeOf(parts, "xl/worksheets/sheet1.xml");
    const std::uint64_t large = SizeOf(parts, "xl/worksheets/sheet2.xml");
    const std::uint64_t other = SizeOf(parts, "xl/worksheets/sheet3.xml");
    ASSERT_GT(large, 10 * small);

    WorkbookLimits limits;
    limits.maxReadBytes = package + small + other + large / 2;  // room for all but the large sheet
    Workbook book(dir / "in.xlsx", limits);
    EXPECT_EQ(book.sheet("Small").cell(10, 1).number(), 1.0);
    const std::string what = Message([&] { book.sheet("Large"); });
    EXPECT_TRUE(Contains(what, "sheet \"Large\": is too large: part \"xl/worksheets/sheet2.xml\" would take the XML "
                               "read from the workbook to " +
                                   std::to_string(package + small + large) + " bytes; at most " +
                                   std::to_string(limits.maxReadBytes) + " bytes are read"))
        << what;
    // The refused sheet is not counted: the others can still be read.
    EXPECT_EQ(book.sheet("Other").cell(5, 1).number(), 3.0);
    EXPECT_THROW(book.sheet("Large"), SheetError);

    limits.maxReadBytes = package - 1;  // not even the workbook's own parts
    const std::string open = Message([&] { Workbook refused(dir / "in.xlsx", limits); });
    EXPECT_TRUE(Contains(open, "is too large: part \"xl/_rels/workbook.xml.rels\"")) << open;
}

TEST(WorkbookLimits, PartsReadAsATreeHaveACeiling) {
    TempDir dir;
    BookLayout layout;
    layout.sheets = {{"S", Rows(1, "<v>1</v>")}};
    for (int i = 0; i < 200; ++i)
        layout.definedNames += "<definedName name=\"Name" + std::to_string(i) + "\">S!$A$1</definedName>";
    test::Parts parts = test::BuildParts(layout);
    parts.emplace_back("xl/charts/chart1.xml", "<c:chartSpace xmlns:c=\"c\">" + std::string(50000, ' ') + "</c:chartSpace>");
    test::WriteZip(dir / "in.xlsx", parts);
    const std::uint64_t package = PackageBytes(parts);

    WorkbookLimits limits;
    limits.maxMarkupBytes = package - 1;
    const std::string what = Message([&] { Workbook book(dir / "in.xlsx", limits); });
    EXPECT_TRUE(Contains(what, "is too large: part \"xl/_rels/workbook.xml.rels\" would take the XML of the "
                               "package's parts read as a whole to " + std::to_string(package) + " bytes"))
        << what;

    limits.maxMarkupBytes = package;  // the chart part is read on its own, within the same ceiling
    Workbook book(dir / "in.xlsx", limits);
    EXPECT_EQ(book.sheet("S").range("Name199").number(), 1.0);
    const std::string chart = Message([&] { (void)book.part("xl/charts/chart1.xml"); });
    EXPECT_TRUE(Contains(chart, "is too large: part \"xl/charts/chart1.xml\" holds " +
                                    std::to_string(SizeOf(parts, "xl/charts/chart1.xml")) + " bytes of XML"))
        << chart;
}

TEST(WorkbookLimits, ARowTooLargeToChangeIsRefusedAndStaysReadable) {
    TempDir dir;
    BookLayout layout;
    std::string wide = "<row r=\"2\">";
    for (int c = 1; c <= 100; ++c) wide += "<c r=\"" + ColumnName(c) + "2\"><v>" + std::to_string(c) + "</v></c>";
    wide += "</row>";
    layout.sheets = {{"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + wide}};
    test::WriteBook(dir / "in.xlsx", layout);
    WorkbookLimits limits;
    limits.maxRowBytes = 1000;
    Workbook book(dir / "in.xlsx", limits);
    Worksheet& s = book.sheet("S");
    s.cell(1, 2).setValue(5);  // a small row
    const std::string what = Message([&] { s.cell(2, 101).setValue(5); });
    EXPECT_TRUE(Contains(what, "sheet \"S\": row 2 is too large to be changed (" + std::to_string(wide.size()) +
                                   " bytes of XML; at most 1000 bytes)"))
        << what;
    EXPECT_EQ(s.range("A2:CV2").value().number(1, 100), 100.0);
    s.cell(3, 1).setValue(3);  // a new row is no problem
    EXPECT_EQ(s.range("A1:B3").value().number(1, 2), 5.0);
    EXPECT_EQ(s.cell(3, 1).number(), 3.0);
}

TEST(WorkbookLimits, TheTextsOfOneReadHaveACeiling) {
    // One shared text of 1000 characters, in 100 cells: a read of them all
    // would hold 100 000 bytes.
    TempDir dir;
    BookLayout layout;
    layout.shared = {"<t>" + std::string(1000, 'x') + "</t>"};
    std::string rows;
    for (int r = 1; r <= 100; ++r) rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
                                           "\" t=\"s\"><v>0</v></c></row>";
    layout.sheets = {{"S", rows}};
    test::WriteBook(dir / "in.xlsx", layout);
    WorkbookLimits limits;
    limits.maxRangeTextBytes = 50000;
    Workbook book(dir / "in.xlsx", limits);
    EXPECT_EQ(book.sheet("S").range("A1:A50").value().text(50, 1).size(), 1000u);
    const std::string what = Message([&] { (void)book.sheet("S").range("A1:A51").value(); });
    EXPECT_TRUE(Contains(what, "range \"A1:A51\": is too large to read: its texts take more than 50000 bytes")) << what;
}

// --- the program on large workbooks ---------------------------------------------------

struct Measured {
    int status = -1;
    long maxResidentKiB = 0;
    std::string output;
};

// Runs pkavra-run with the arguments; its exit status, its peak memory and
// what it wrote.
Measured RunMeasured(const TempDir& dir, const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {kProgram.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string log = (dir / "output.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    Measured m;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return m;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return m;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.maxResidentKiB = usage.ru_maxrss;
    m.output = test::ReadBytes(log);
    return m;
}

// Rows of the same 120 cells, every third with a varying number: XML that
// compresses about 180:1, as a hostile workbook's does.
std::string HostileRows(int firstRow, std::size_t bytes) {
    std::mt19937 random(1);
    std::string cells;
    for (int i = 0; i < 120; ++i) cells += "<c><v>1</v></c>";
    std::string xml;
    xml.reserve(bytes + 4096);
    for (int row = firstRow; xml.size() < bytes; ++row) {
        xml += "<row r=\"" + std::to_string(row) + "\">" + cells;
        if (row % 3 == 0) xml += "<c><v>" + std::to_string(random() % 1000000) + "</v></c>";
        xml += "</row>";
    }
    return xml;
}

// The input template with `extra` below the rows of its first `sheets`
// sheets, packed at zlib's strongest level as a spreadsheet program packs.
// Returns the largest ratio of unpacked to packed size of those sheets.
double WritePaddedTemplate(const fs::path& file, const std::string& extra, int sheets) {
    const test::Parts parts = test::ReadZip(kInputTemplate);
    std::vector<std::string> padded;
    std::vector<std::array<zip_buffer_fragment_t, 3>> fragments;  // the sheets share the padding
    fragments.reserve(parts.size());
    int error = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, content] : parts) {
        auto bytes = [](const std::string& s, std::size_t from, std::size_t n) {
            return zip_buffer_fragment_t{reinterpret_cast<zip_uint8_t*>(const_cast<char*>(s.data() + from)), n};
        };
        zip_source_t* source = zip_source_buffer(z, content.data(), content.size(), 0);
        for (int n = 1; n <= sheets; ++n) {
            if (name != "xl/worksheets/sheet" + std::to_string(n) + ".xml") continue;
            const std::size_t end = content.find("</sheetData>");
            fragments.push_back({bytes(content, 0, end), bytes(extra, 0, extra.size()),
                                 bytes(content, end, content.size() - end)});
            zip_source_free(source);
            source = zip_source_buffer_fragment(z, fragments.back().data(), 3, 0);
            padded.push_back(name);
        }
        const zip_int64_t index = zip_file_add(z, name.c_str(), source, 0);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    zip_close(z);
    z = zip_open(file.c_str(), ZIP_RDONLY, &error);
    double ratio = 0;
    for (const std::string& name : padded) {
        zip_stat_t st;
        zip_stat(z, name.c_str(), 0, &st);
        ratio = std::max(ratio, static_cast<double>(st.size) / static_cast<double>(st.comp_size));
    }
    zip_close(z);
    return ratio;
}

constexpr long kGiBInKiB = 1l << 20;

TEST(WorkbookLimits, AHostileWorkbookIsReadWithinFourTimesItsXml) {
    TempDir dir;
    // Rows far below the template's, which the program never asks for.
    const std::string extra = HostileRows(2000, 60u << 20);
    const double ratio = WritePaddedTemplate(dir / "hostile.xlsx", extra, 1);
    ASSERT_GT(ratio, 100.0);  // compressed as strongly as the zip bomb check lets through
    ASSERT_LT(ratio, 200.0);
    const Measured m = RunMeasured(dir, {"--input", (dir / "hostile.xlsx").string(), "--years", "2", "--output",
                                         (dir / "out.xlsx").string()});
    EXPECT_EQ(m.status, 0) << m.output;
    const long xmlKiB = static_cast<long>(extra.size() >> 10);
    EXPECT_LT(m.maxResidentKiB, 4 * xmlKiB) << m.maxResidentKiB << " KiB for " << xmlKiB << " KiB of XML";
}

TEST(WorkbookLimits, AWorkbookOfMoreXmlThanIsReadIsRefusedAsTooLarge) {
    TempDir dir;
    // Five sheets of 60 MiB: the fifth would take the XML read past 256 MiB.
    const std::string extra = HostileRows(2000, 60u << 20);
    WritePaddedTemplate(dir / "hostile.xlsx", extra, 5);
    const Measured m = RunMeasured(dir, {"--input", (dir / "hostile.xlsx").string(), "--parameters"});
    EXPECT_EQ(m.status, 1) << m.output;
    EXPECT_TRUE(Contains(m.output, "sheet \"Cycles\": is too large: part \"xl/worksheets/sheet5.xml\" would take "
                                   "the XML read from the workbook to "))
        << m.output;
    EXPECT_TRUE(Contains(m.output, "; at most 268435456 bytes (256.0 MiB) are read")) << m.output;
    const long readKiB = static_cast<long>(4 * (extra.size() >> 10));  // four sheets were read
    EXPECT_LT(m.maxResidentKiB, 4 * readKiB);
    EXPECT_LT(m.maxResidentKiB, kGiBInKiB);
}

}  // namespace
}  // namespace pkavra
