// A round trip through the parameter table. Every parameter cell of the input
// template gets a value that no other cell and no field of the store holds;
// the workbook is read, and each value must turn up in the store at exactly
// the fields its cell names, found by scanning every number of the store
// rather than by asking the table where to look. Then the defaults writer
// writes it back, `pkavra-run --parameters` lists it, and setting each cell
// by its batch name builds the same store as reading the workbook.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "InputWorkbookSupport.h"
#include "io/UInputRec.h"
#include "model/UFunc.h"
#include "model/UParamRanges.h"

namespace pkavra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// --- the store as raw numbers ------------------------------------------------------------

using Offset = std::ptrdiff_t;
using Word = std::uint32_t;

// Every aligned 4-byte word of the store's numeric records (all but the site
// texts), with its offset in the store: each float and int field is one.
std::vector<std::pair<Offset, Word>> Words(const TParameterStore& s) {
    std::vector<std::pair<Offset, Word>> words;
    const auto add = [&](const auto& record) {
        static_assert(std::is_trivially_copyable_v<std::remove_cvref_t<decltype(record)>>);
        static_assert(sizeof record % 4 == 0 && alignof(std::remove_cvref_t<decltype(record)>) >= 4);
        const char* base = reinterpret_cast<const char*>(&record);
        for (std::size_t i = 0; i < sizeof record; i += 4) {
            Word w;
            std::memcpy(&w, base + i, 4);
            words.emplace_back(base + i - reinterpret_cast<const char*>(&s), w);
        }
    };
    add(s.Periods);
    add(s.PlantPars);
    add(s.PartPars);
    add(s.SoilPars);
    add(s.AreaPars);
    add(s.CyclePars);
    add(s.NCyclePars);
    add(s.PCyclePars);
    add(s.FarmPars);
    add(s.ErosionPars);
    return words;
}

Word Bits(float f) { return std::bit_cast<Word>(f); }
Word Bits(int i) { return static_cast<Word>(i); }

template <class T>
Offset OffsetOf(const TParameterStore& s, const T& field) {
    return reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&s);
}

// Where each distinct value must be found, and nowhere else.
struct Landing {
    std::string What;  // the cell, for messages
    std::set<Offset> At;
};
using Landings = std::map<Word, Landing>;

void ExpectLandings(const TParameterStore& s, const Landings& expected) {
    std::map<Word, std::set<Offset>> found;
    for (const auto& [offset, word] : Words(s))
        if (expected.count(word)) found[word].insert(offset);
    for (const auto& [word, landing] : expected) EXPECT_EQ(found[word], landing.At) << landing.What;
}

// --- a distinct value for every cell -------------------------------------------------------

struct CellCase {
    const ParamRange* Range;
    const ParamEntry* Entry;
    int Row, Col;
    double Value;  // in the workbook's units

    std::string Name() const { return StoreCellName(Range->Range, Row, Col); }
    bool Is(const char* range) const { return std::string_view(Range->Range) == range; }
    bool Counts() const { return Is("NPeriods") || Is("NLayers"); }
};

double FourDigits(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", v);
    return std::strtod(buf, nullptr);
}

// Values inside each cell's hard limits, of four significant digits, whose
// stored float (and whose 1 - float, which AddFracRest and the written
// Humus[2] take) no other cell and no word of the starting store holds.
class DistinctValues {
public:
    explicit DistinctValues(const TParameterStore& start) {
        for (const auto& [offset, word] : Words(start)) taken_.insert(word);
    }

    double Number(const Bounds& b, bool percent) {
        for (;;) {
            const double v = FourDigits(b.Lo + (b.Hi - b.Lo) * (0.02 + 0.96 * NextShare()));
            if (!b.Contains(v) || v == b.Lo || v == b.Hi) continue;
            const float stored = Single(percent ? v / 100.0 : v);
            const Word rest = Bits(Single(1.0 - static_cast<double>(stored)));
            if (stored == 0.0f || taken_.count(Bits(stored)) || taken_.count(rest) || rest == Bits(stored)) continue;
            taken_.insert(Bits(stored));
            taken_.insert(rest);
            return v;
        }
    }

    // Whole numbers of 10 and more: no bool, byte or count of the store looks like one.
    int Whole(const Bounds& b) {
        for (;;) {
            const int v = static_cast<int>(std::nearbyint(std::max(10.0, b.Lo) + (b.Hi - std::max(10.0, b.Lo)) * NextShare()));
            if (taken_.insert(Bits(v)).second) return v;
        }
    }

private:
    // The golden-ratio sequence: spread over (0, 1), never repeating.
    double NextShare() { return std::fmod(static_cast<double>(++n_) * 0.6180339887498949, 1.0); }

    std::set<Word> taken_;
    long n_ = 0;
};

// Every parameter cell with its value; the counts are given.
std::vector<CellCase> DistinctCells(const TParameterStore& start, int periods, int layers) {
    DistinctValues values(start);
    std::vector<CellCase> cells;
    bool flag = false;
    for (const ParamRange& range : ParameterRanges())
        for (int r = 1; r <= range.Rows; ++r)
            for (int c = 1; c <= range.Cols; ++c) {
                CellCase cell{&range, EntryFor(range.Range, r, c), r, c, 0};
                const ParamKind kind = cell.Entry->Kind;
                if (cell.Is("NPeriods"))
                    cell.Value = periods;
                else if (cell.Is("NLayers"))
                    cell.Value = layers;
                else if (kind == ParamKind::Flag)
                    cell.Value = (flag = !flag) ? 1 : 0;
                else if (kind == ParamKind::Integer)
                    cell.Value = values.Whole(cell.Entry->Hard);
                else
                    cell.Value = values.Number(cell.Entry->Hard, kind == ParamKind::Percent);
                cells.push_back(cell);
            }
    return cells;
}

// A copy of the template whose parameter cells hold the cases' values.
fs::path MakeDistinctWorkbook(const fs::path& file, const std::vector<CellCase>& cells) {
    return test::MakeInput(file, [&](Workbook& book) {
        for (const ParamRange& range : ParameterRanges()) {
            Range named = book.sheet(range.Sheet).range(range.Range);
            CellArray values = named.value();
            for (const CellCase& cell : cells)
                if (cell.Range == &range) values(cell.Row, cell.Col) = cell.Value;
            named.setValue(values);
        }
    });
}

float Stored(const CellCase& cell) {
    return Single(cell.Entry->Kind == ParamKind::Percent ? cell.Value / 100.0 : cell.Value);
}

float Rest(const CellCase& cell) { return Single(1.0 - static_cast<double>(Stored(cell))); }

bool InUse(const CellCase& cell, int periods, int layers) {
    if (cell.Range->Span == BlockSpan::Periods) return cell.Row <= periods;
    if (cell.Range->Span == BlockSpan::Layers) return cell.Col <= layers;
    return true;
}

// Where the cases' numbers must land after a read: each cell in use in the
// field the table names for it, CFrac in all four parts of its plant, and
// 1 - AddFrac[2] and [4] in AddFracRest; every other value and every other
// 1 - value nowhere. Flags and counts are checked by name (below).
Landings ExpectedAfterRead(const std::vector<CellCase>& cells, int periods, int layers) {
    TParameterStore s;
    Landings expected;
    for (const CellCase& cell : cells) {
        if (cell.Counts() || cell.Entry->Kind == ParamKind::Flag) continue;
        const Word word = cell.Entry->Kind == ParamKind::Integer ? Bits(static_cast<int>(cell.Value)) : Bits(Stored(cell));
        Landing& own = expected[word];
        own.What = cell.Name();
        if (cell.Entry->Kind != ParamKind::Integer) expected[Bits(Rest(cell))].What = "1 - " + cell.Name();
        if (!InUse(cell, periods, layers)) continue;
        const StoreField f = FieldOf(s, cell.Range->Range, cell.Row, cell.Col);
        own.At.insert(f.Integer ? OffsetOf(s, *f.Integer) : OffsetOf(s, *f.Real));
        if (cell.Is("CFrac"))
            for (const part_rec& part : s.PartPars[cell.Col - 1]) own.At.insert(OffsetOf(s, part.CFrac));
        if (cell.Is("AddFrac") && (cell.Col == 2 || cell.Col == 4))
            expected[Bits(Rest(cell))].At.insert(OffsetOf(s, s.Periods[cell.Row].AddFracRest[cell.Col]));
    }
    return expected;
}

// The starting store: what a store holds before any workbook, with values in
// the two places a read must clear.
TParameterStore StartingStore() {
    TParameterStore s;
    s.PlantPars[1].TreeRoots = {{0.51f, 0.52f}};
    return s;
}

const CellCase& Find(const std::vector<CellCase>& cells, const char* range, int row, int col) {
    for (const CellCase& cell : cells)
        if (cell.Is(range) && cell.Row == row && cell.Col == col) return cell;
    throw std::out_of_range(StoreCellName(range, row, col));
}

// --- reading -----------------------------------------------------------------------------------

class ParamTableRoundTrip : public ::testing::TestWithParam<std::pair<int, int>> {};

// With every period and layer in use, and with fewer: the cells beyond the
// counts must land nowhere.
TEST_P(ParamTableRoundTrip, EveryCellLandsInExactlyItsField) {
    const auto [periods, layers] = GetParam();
    TempDir dir;
    const TParameterStore start = StartingStore();
    const std::vector<CellCase> cells = DistinctCells(start, periods, layers);
    const fs::path file = MakeDistinctWorkbook(dir / "distinct.xlsx", cells);

    TParameterStore s = start;
    ReadInputWorkbook(file, s);
    ExpectLandings(s, ExpectedAfterRead(cells, periods, layers));

    // By name, as the store's description gives the cells.
    const auto v = [&](const char* range, int row, int col) { return Single(Find(cells, range, row, col).Value); };
    const auto pct = [&](const char* range, int row, int col) { return Stored(Find(cells, range, row, col)); };
    EXPECT_EQ(s.FarmPars.NPeriods, periods);
    EXPECT_EQ(s.SoilPars.NLayers, layers);
    for (int p = 1; p <= MaxPeriods; ++p) {
        SCOPED_TRACE("period " + std::to_string(p));
        const period_rec& per = s.Periods[p];
        const period_rec fresh;
        const bool read = p <= periods;
        EXPECT_EQ(per.LandUse1, read ? static_cast<int>(v("LandUse", p, 1)) : fresh.LandUse1);
        EXPECT_EQ(per.LandUse4, read ? v("LandUse", p, 4) == 1 : fresh.LandUse4);
        EXPECT_EQ(per.LandUse5, read ? v("LandUse", p, 5) == 1 : fresh.LandUse5);
        EXPECT_EQ(per.LandUse6, read ? v("LandUse", p, 6) == 1 : fresh.LandUse6);
    }
    // Layers[row][L]: column L is the layer, rows 2 to 4 are percentages.
    EXPECT_EQ(s.SoilPars.LayerRecs[1].Row[1], v("Layers", 1, 1));
    EXPECT_EQ(s.SoilPars.LayerRecs[2].Row[5], v("Layers", 5, 2));
    EXPECT_EQ(s.SoilPars.LayerRecs[2].Row[6], v("Layers", 6, 2));
    EXPECT_EQ(s.SoilPars.LayerRecs[1].Row[3], pct("Layers", 3, 1));
    EXPECT_EQ(s.SoilPars.LayerRecs[layers].Row[7], v("Layers", 7, layers));
    // CutYrRules: column k+1 is tree part k, stored in the order rows 1, 3, 2.
    for (int k = 0; k < 4; ++k) {
        const auto block = s.PartPars[0][k].AsBlock();
        EXPECT_EQ(block[7], v("CutYrRules", 1, k + 1)) << "part " << k;
        EXPECT_EQ(block[8], v("CutYrRules", 3, k + 1)) << "part " << k;
        EXPECT_EQ(block[9], v("CutYrRules", 2, k + 1)) << "part " << k;
        EXPECT_EQ(s.PartPars[1][k].CutYrRules.v, (std::array<float, 3>{})) << "the crop has none";
    }
    // The mineral records: N rates NLoss[2][1], [1][1], [1][2], [2][2]; P rates
    // PGains[1], PLoss[1], PLoss[2], then 0.
    EXPECT_EQ(s.NCyclePars.AsBlock(), (std::array<float, 8>{0, 0, v("NGains", 3, 1), 1, v("NLoss", 2, 1),
                                                            v("NLoss", 1, 1), v("NLoss", 1, 2), v("NLoss", 2, 2)}));
    EXPECT_EQ(s.PCyclePars.AsBlock(), (std::array<float, 8>{0, 0, v("PGains", 2, 1), 2, v("PGains", 1, 1),
                                                            v("PLoss", 1, 1), v("PLoss", 1, 2), 0}));
    // ErosionFact[2] and NGains[2] are the areas'; the other rows the farm's and the soil's.
    EXPECT_EQ(s.AreaPars.AsBlock(), (std::array<float, 6>{0, 0, v("NGains", 2, 1), v("ErosionFact", 2, 1),
                                                          v("AshNut", 1, 1), v("AshNut", 2, 1)}));
    EXPECT_EQ(s.ErosionPars.ErosionFact1, v("ErosionFact", 1, 1));
    EXPECT_EQ(s.ErosionPars.ErosionFact5, v("ErosionFact", 5, 1));
    EXPECT_EQ(s.SoilPars.NGains1, v("NGains", 1, 1));
    // Partitions: column 3t+k+1 is part k of plant type t; NutFrac 4t+k+1.
    EXPECT_EQ(s.Periods[2].Harvest[1][1], v("Harvest", 2, 5));
    EXPECT_EQ(s.Periods[1].Retained[0][2], v("Retained", 1, 3));
    EXPECT_EQ(s.PartPars[1][3].NutFrac[2], pct("NutFrac", 2, 8));
    EXPECT_EQ(s.Periods[1].BaseNPP[1], v("BaseNPP", 1, 2));
    EXPECT_EQ(s.CyclePars.PLeaching[2][0], v("PLeaching", 2, 1));
    // Values that follow from a cell.
    EXPECT_EQ(s.Periods[1].AddFracRest[4], Single(1.0 - static_cast<double>(v("AddFrac", 1, 4))));
    EXPECT_EQ(s.Periods[1].AddFracRest[1], 0.0f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.PartPars[1][k].CFrac, v("CFrac", 1, 2)) << "crop part " << k;
    EXPECT_EQ(s.PlantPars[0].TreeRoots[2], v("TreeRoots", 2, 1));
    EXPECT_EQ(s.PlantPars[1].TreeRoots.v, (std::array<float, 2>{0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Counts, ParamTableRoundTrip,
                         ::testing::Values(std::pair{MaxPeriods, MaxLayers}, std::pair{2, 3}),
                         [](const auto& info) {
                             return "Periods" + std::to_string(info.param.first) + "Layers" +
                                    std::to_string(info.param.second);
                         });

// --- writing back, listing, batch names --------------------------------------------------------

class ParamTable : public ::testing::Test {
protected:
    void SetUp() override {
        cells_ = DistinctCells(start_, MaxPeriods, MaxLayers);
        file_ = MakeDistinctWorkbook(dir_ / "distinct.xlsx", cells_);
        read_ = start_;
        ReadInputWorkbook(file_, read_);
    }

    TempDir dir_;
    const TParameterStore start_ = StartingStore();
    std::vector<CellCase> cells_;
    fs::path file_;
    TParameterStore read_;
};

// The defaults writer writes its ranges back into the workbook; read again,
// everything is as it was, but for the two ranges it derives: BaseNPP from
// the potential growth of each plant, Humus[2] from Humus[1].
TEST_F(ParamTable, TheDefaultsWriterWritesBackWhatWasRead) {
    TParameterStore written = read_;
    // Six digits: no cell holds such a value.
    written.PlantPars[0].PotNPP = 12345.5f;
    written.PlantPars[1].PotNPP = 6789.25f;
    {
        Workbook book(file_);
        TInputReader reader(written);
        reader.SetWorkbook(book);
        reader.WriteDefaults();
        book.saveAs(dir_ / "back.xlsx");
    }
    TParameterStore back = start_;
    ReadInputWorkbook(dir_ / "back.xlsx", back);

    Landings expected = ExpectedAfterRead(cells_, MaxPeriods, MaxLayers);
    for (const CellCase& cell : cells_)
        if (cell.Is("BaseNPP")) expected[Bits(Stored(cell))].At.clear();
    for (int t = 0; t < 2; ++t) {
        Landing& potential = expected[Bits(written.PlantPars[t].PotNPP)];
        potential.What = "PotNPP of plant " + std::to_string(t);
        for (int p = 1; p <= MaxPeriods; ++p) potential.At.insert(OffsetOf(back, back.Periods[p].BaseNPP[t]));
    }
    const CellCase& humus1 = Find(cells_, "Humus", 1, 1);
    const CellCase& humus2 = Find(cells_, "Humus", 2, 1);
    expected[Bits(Stored(humus2))].At.clear();
    expected[Bits(Rest(humus1))].At = {OffsetOf(back, back.SoilPars.Humus[2])};
    ExpectLandings(back, expected);
    EXPECT_EQ(back.SoilPars.NLayers, MaxLayers);
}

// `--parameters` lists every cell by its batch name, with the value of the
// workbook and its unit, each once.
TEST_F(ParamTable, TheParameterListingNamesEveryCellWithItsValue) {
    const fs::path program = fs::path(PKAVRA_BINARY_DIR) / "bin" / "pkavra-run";
    const auto result = test::RunCommand(test::ShellQuote(program.string()) + " --input " +
                                         test::ShellQuote(file_.string()) + " --parameters");
    ASSERT_EQ(result.status, 0) << result.output;
    std::map<std::string, std::vector<std::string>> lines;  // name -> what follows "= "
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        lines[name].push_back(line.substr(eq + 3));
    }
    for (const CellCase& cell : cells_) {
        SCOPED_TRACE(cell.Name());
        const auto it = lines.find(cell.Name());
        ASSERT_NE(it, lines.end());
        ASSERT_EQ(it->second.size(), 1u);
        std::istringstream fields(it->second.front());
        std::string value;
        fields >> value;
        EXPECT_EQ(std::strtod(value.c_str(), nullptr), cell.Value) << value;
        EXPECT_NE(it->second.front().find(cell.Entry->Unit), std::string::npos) << it->second.front();
    }
}

// Setting each cell by its batch name gives the store that reading the
// workbook gives, number for number.
TEST_F(ParamTable, SettingEachCellByNameBuildsTheStoreTheReaderBuilds) {
    TParameterStore set = start_;
    for (const CellCase& cell : cells_) SetStoreCell(set, cell.Range->Range, cell.Row, cell.Col, cell.Value);
    const auto expected = Words(read_);
    const auto actual = Words(set);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actual[i].second, expected[i].second) << "store offset " << expected[i].first;
    // Each cell reads back in the workbook's units (to a float's precision).
    for (const CellCase& cell : cells_)
        EXPECT_EQ(Single(StoreCellValue(set, cell.Range->Range, cell.Row, cell.Col)), Single(cell.Value)) << cell.Name();
}

}  // namespace
}  // namespace pkavra
