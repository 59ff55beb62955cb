// Writes the results of a run into an output workbook: the thirteen sheets
// "Info" ... "SoilProp", each data sheet cleared over its fixed range (so
// nothing of an earlier, longer run stays), cell A2 set to the input
// workbook's path and the year table written below the sheet's headings.
// The template supplies headings, labels, formats and charts; the writer
// sets values and fits each chart's series to the rows written, and leaves
// everything else of the template as it is. Saving is the caller's.
#pragma once

#include <string>

#include "model/UOutputRec.h"
#include "UOutputTables.h"
#include "Workbook.h"

namespace pkavra {

class TOutputWriter {
public:
    TOutputWriter(TDataCollector& Data, const info_rec& SiteInfo) : data_(Data), siteInfo_(SiteInfo) {}

    void SetWorkbook(Workbook& Book) { book_ = &Book; }
    void ReleaseWorkbook() { book_ = nullptr; sheet_ = nullptr; }
    // Selects a worksheet of the workbook; false when there is no workbook or
    // no sheet of that name.
    bool SelectSheet(const std::string& Name);

    // Aggregates the farm totals and writes every sheet in order. False when a
    // sheet is missing, with its name in FailedSheet: the sheets before it are
    // written, the ones after it are not. Errors of the workbook itself (a
    // range that is not there, such as InfoEnv) propagate.
    bool WriteAll(std::string& FailedSheet);

private:
    void WriteSheet(const OutputSheet& Sheet);

    TDataCollector& data_;
    const info_rec& siteInfo_;
    Workbook* book_ = nullptr;
    Worksheet* sheet_ = nullptr;
};

}  // namespace pkavra
