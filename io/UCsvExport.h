// The results of a run as CSV files: one file per data sheet of the output
// workbook ("Growth.csv" ... "SoilProp.csv") with exactly the cells that the
// sheet's data area receives, and "Info.csv" with the site texts. The tables
// come from the same builders as the workbook's, so the two never disagree.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "UOutputTables.h"

namespace pkavra {

// One file's text: a header line of column names (the columns' headings with
// their units, "Tree leaves (kg DM/ha/yr)"), then one line per table row.
// Numbers carry nine significant digits, enough to recover the stored
// single-precision value; empty cells stay empty, but for the year of a
// year-0 row, which says 0; texts are quoted when needed.
std::string CsvText(const OutputSheet& Sheet);

// Writes every sheet into Folder (created when missing) as one set: the new
// files replace those of an earlier export only once all of them are
// written, so a failure part-way leaves the earlier set as it was (other
// files in the folder stay). Returns the files written. Throws FileError
// naming the file or folder that failed.
std::vector<std::filesystem::path> WriteCsvFiles(const std::vector<OutputSheet>& Sheets,
                                                 const std::filesystem::path& Folder);

}  // namespace pkavra
