// Sets cells of the input template's named ranges to numbers chosen by the
// fuzz input, reads the workbook into the parameter store, checks the
// parameters and runs 100 years: most inputs get past the reader, so this
// searches the model for inputs that crash it or reach undefined behaviour.
// The input is a sequence of writes: which named range, which of its cells,
// and a number (any float, a small integer, the template's value scaled, or 0).
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "io/UInputRec.h"
#include "model/UFarmMgr.h"
#include "model/UOutputRec.h"

namespace pf = pkavra::fuzz;
using namespace pkavra;

namespace {

struct NamedRange {
    std::string sheet;
    std::string name;
    CellArray values;  // as the template holds them
};

// The template's named ranges on the five input sheets, read once.
const std::vector<NamedRange>& TemplateRanges() {
    static const std::vector<NamedRange> ranges = [] {
        std::vector<NamedRange> found;
        const pf::fs::path file = PKAVRA_INPUT_TEMPLATE;
        Workbook book(file);
        const pf::Mentions mentions = pf::ScanParts(pf::ReadZipParts(pf::ReadFile(file)));
        for (const std::string& sheet : {"Info", "LandUse", "Plants", "Soil", "Cycles"})
            for (const std::string& name : mentions.names)
                if (book.sheet(sheet).hasName(name))
                    found.push_back({sheet, name, book.sheet(sheet).range(name).value()});
        if (found.empty()) pf::Fail("the input template has no named ranges");
        return found;
    }();
    return ranges;
}

double ChosenNumber(FuzzedDataProvider& in, const CellValue& original) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: return in.ConsumeFloatingPoint<float>();
        case 1: return in.ConsumeIntegralInRange(-3, 120);
        case 2: {
            const double base = original.kind() == CellKind::Number ? original.number() : 1.0;
            return base * 2.0 * in.ConsumeProbability<double>();
        }
        default: return 0.0;
    }
}

template <typename Values>
bool AllFinite(const Values& values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Scans a completed run's records itself, apart from the run's own guard:
// a run that reports success must leave nothing but finite numbers.
void CheckRecordsFinite(const TDataCollector& collector, int years) {
    for (int area = 0; area < 2; ++area) {
        const TOutData& d = collector.AreaData(area);
        for (int y = 0; y <= years; ++y) {
            const bool finite = AllFinite(d.Organic(y).Values) && AllFinite(d.Mineral(y).Values) &&
                                AllFinite(d.SoilProperties(y).Values) && AllFinite(d.Standing(y).Values) &&
                                AllFinite(d.PartGrowth(y)) && AllFinite(d.PartResidues(y)) &&
                                AllFinite(d.PartHarvest(y)) && std::isfinite(d.AreaFraction(y));
            if (!finite)
                pf::Fail("a completed run left a non-finite record in area " + std::to_string(area) +
                         ", year " + std::to_string(y));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<NamedRange>& ranges = TemplateRanges();
    FuzzedDataProvider in(data, size);
    Workbook book(PKAVRA_INPUT_TEMPLATE);
    for (int writes = 0; writes < 64 && in.remaining_bytes() > 0; ++writes) {
        const NamedRange& r = ranges[in.ConsumeIntegralInRange<std::size_t>(0, ranges.size() - 1)];
        const int cells = r.values.rows() * r.values.columns();
        if (cells == 0) continue;
        const int k = in.ConsumeIntegralInRange(0, cells - 1);
        const int row = k / r.values.columns() + 1, column = k % r.values.columns() + 1;
        const double number = ChosenNumber(in, r.values(row, column));
        const CellArea area = book.sheet(r.sheet).range(r.name).area();
        book.sheet(r.sheet).cell(area.firstRow + row - 1, area.firstColumn + column - 1).setValue(number);
    }
    TParameterStore store;
    TDataCollector collector;
    TFarmMgr farm(store, collector);
    TInputReader reader(store);
    reader.SetWorkbook(book);
    try {
        std::string failed;
        if (!reader.ReadAll(failed)) pf::Fail("the template lacks the sheet " + failed);
    } catch (const FileError&) {
        return 0;  // a number the reader refuses (a count out of range, ...)
    }
    if (!farm.CheckParameters().empty()) return 0;
    farm.PrepareRun();
    const TFarmMgr::RunStatus status = farm.Run(MaxYears);
    if (status == TFarmMgr::RunStatus::Completed) CheckRecordsFinite(collector, MaxYears);
    return 0;
}
