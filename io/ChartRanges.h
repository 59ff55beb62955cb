// Fits the charts of a workbook to the tables just written into it.
//
// The output template's charts cover the rows of the longest run (100 years),
// so after a shorter run their lines would end part-way across an empty axis.
// After writing, each series reference that starts at the first row of a
// written table, on that table's sheet and within its columns, is made to end
// at the table's last row: 'Growth'!$G$5:$G$104 becomes 'Growth'!$G$5:$G$34
// after 30 years (and grows again after a longer run). References elsewhere
// (a series name in a heading cell, a user's chart of other cells, a list of
// areas) are left as they are. A rewritten reference loses its cached values,
// which no longer match the cells; spreadsheet applications rebuild them from
// the cells when they open the workbook.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "UOutputTables.h"
#include "Workbook.h"

namespace pkavra {

// A table's cells on one worksheet.
struct WrittenArea {
    std::string Sheet;
    CellArea Area;
};

// Rewrites the references of every chart part of the workbook (found by its
// content type) as described above; the saved workbook holds the new charts.
// Returns the number of references changed. WorkbookError when a chart part
// cannot be read or is not well-formed XML.
int FitChartsToData(Workbook& Book, const std::vector<WrittenArea>& Written);

// Where the output writer puts the sheets' tables (blocks anchored at a cell
// take their table's size; those anchored at a named range take the range).
// The sheets must exist in the workbook.
std::vector<WrittenArea> WrittenAreas(Workbook& Book, std::span<const OutputSheet> Sheets);

}  // namespace pkavra
