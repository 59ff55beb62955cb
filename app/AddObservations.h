// pkavra-run observe: observations from a CSV file (a Plotpick export or
// year,quantity,value[,sd] rows) added to an input workbook's sheet
// "Observed", which a workbook without it gets.
//
//   ObserveReport r = AddObservations("soilc.csv", "SoilC.Total", "farm.xlsx");
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pkavra {

struct ObserveReport {
    int Added = 0;              // rows written
    int OnSheetBefore = 0;      // observations the sheet held already
    bool SheetAdded = false;    // the workbook had no sheet "Observed"
};

// Reads every observation of the CSV file and adds them all to the
// workbook, which is saved complete or not at all. Throws ObservationError
// naming the file and line of the first one that cannot be taken, also of
// one that the sheet holds already (the same quantity and year), and
// WorkbookError when the workbook cannot be read or saved; the workbook is
// then not changed.
ObserveReport AddObservations(const std::filesystem::path& csv, const std::optional<std::string>& quantity,
                              const std::filesystem::path& workbook);

}  // namespace pkavra
