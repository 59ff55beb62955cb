// The input workbook reader: copies the five worksheets of an input workbook
// ("Info", "LandUse", "Plants", "Soil", "Cycles") into the parameter store,
// and writes the site defaults and the erosion adjustment factor back into
// the workbook.
//
//   Workbook book("site.xlsx");
//   TInputReader reader(store);
//   reader.SetWorkbook(book);
//   std::string failed;
//   if (!reader.ReadAll(failed)) ...        // `failed` names the missing sheet
//   reader.WriteDefaults();                 // changes the workbook in memory
//   book.save();                            // saving is the caller's choice
//
// Each value keeps the range's name and 1-based (row, column) in the store
// (`Oxid[2]` is the second cell of `Oxid`). Which ranges each sheet holds,
// the store field of every cell, its kind, the values that follow from it
// and what the defaults writer writes all come from the parameter table
// (model/UParamRanges.h); the sheet "Info" holds texts that are not
// parameters and is read here. Cells are converted by kind:
//   real     the number, stored as float; an empty cell gives 0
//   integer  the number rounded to the nearest integer, halves to the even
//            neighbour (2.5 gives 2, 3.5 gives 4); an empty cell gives 0
//   flag     true when that rounded number is 1, i.e. for 0.5 < v < 1.5
//   percent  the number divided by 100 (2.5 is stored as 0.025)
//   text     the text a spreadsheet shows for the cell
// A cell that cannot be converted throws CellError naming the file, sheet,
// range and cell; a missing named range throws RangeError. The values read
// before the error stay in the store. Per-period ranges are read for the
// first `NPeriods` rows, `Layers` for the first `NLayers` columns; a workbook
// whose `NPeriods` or `NLayers` lies outside 1..5 is refused with a
// RangeError before anything that depends on the count is read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "model/UGlobalDef.h"
#include "model/UParamRanges.h"
#include "Workbook.h"
#include "WorkbookErrors.h"

namespace pkavra {

// One of the five worksheets is missing. what() is the message the program
// shows: "Can't find Plants WorkSheet in file /data/site.xlsx".
class MissingSheetError : public SheetError {
public:
    MissingSheetError(std::filesystem::path file, std::string sheet);
};

class TInputReader : public TkavraObject {
public:
    // Resets the store's site information to its defaults.
    explicit TInputReader(TParameterStore& store);

    // The reader keeps a non-owning pointer to the open input workbook; the
    // caller keeps the workbook alive until ReleaseWorkbook (or another SetWorkbook).
    void SetWorkbook(Workbook& book);
    void ReleaseWorkbook();
    bool HasWorkbook() const { return FBook != nullptr; }

    // Selects a worksheet for the Read.../Write... operations. False when no
    // workbook is set or it has no worksheet of that name (the selection then
    // stays as it was); a worksheet that cannot be loaded throws its error.
    bool OpenSheet(std::string_view name);

    // Reads "Info", "LandUse", "Plants", "Soil" and "Cycles" in this order and
    // stops at the first that cannot be selected: false, with its name in
    // `failedSheet` (the sheets before it have been read). True when all five
    // were read. Conversion and range errors propagate.
    bool ReadAll(std::string& failedSheet);

    // Each reads the ranges of one sheet from the selected worksheet.
    void ReadInfo();
    void ReadLandUse();
    void ReadPlants();
    void ReadSoil();
    void ReadCycles();

    // Writes the parameters that a site classification sets into "Info",
    // "Plants", "Soil" and "Cycles"; a missing sheet is skipped, a missing
    // range throws RangeError (the ranges written before it stay written).
    void WriteDefaults();
    void WriteInfo();
    void WritePlants();
    void WriteSoil();
    void WriteCycles();
    // Writes ErAdjust[3] into C26 of "Soil" (the third cell of `ErAdjust`);
    // nothing when the workbook has no sheet "Soil".
    void WriteErAdjust();

private:
    Worksheet& Sheet() const;  // the selected worksheet; std::logic_error if none
    // The parameter ranges of one sheet, driven by the parameter table.
    void ReadParameters(std::string_view sheet);
    void ReadRange(const ParamRange& range);
    void ReadCell(const ParamRange& range, const CellArray& a, int r, int c);
    // The value of `NPeriods` or `NLayers`, refused outside its limits (1..5).
    int ReadCount(const ParamRange& count) const;
    void WriteParameters(std::string_view sheet);

    TParameterStore& FStore;
    Workbook* FBook = nullptr;   // not owned
    Worksheet* FSheet = nullptr;  // a worksheet of *FBook, or null
};

// Opens an input workbook, reads it whole into `store` and closes it again;
// the file is not changed. `SiteInfo.Gral[1]` receives the file's name
// without its folder. Throws MissingSheetError when one of the five sheets
// is missing, and the workbook layer's errors for anything else.
void ReadInputWorkbook(const std::filesystem::path& file, TParameterStore& store);

}  // namespace pkavra
