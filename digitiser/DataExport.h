#pragma once
// Writing the data set out from the capture window: the data file, CSV files
// for spreadsheets and other programs, and tab-separated text for the
// clipboard. Every question and every failure goes through the user's
// prompts.

#include "Convert.h"
#include "Prompts.h"

#include <QLocale>
#include <QString>

#include <vector>

class QWidget;

namespace plotpick {

// The filter of the data file dialogs.
QString DataFileFilter();

// The largest data file that Export Data File as CSV reads: 64 MiB, some
// 2,700 data sets of 500 points each.
inline constexpr qint64 MaxDataFileBytes = qint64(64) << 20;

// Asks where to save the data sets Sets and writes those with points
// there, one after the other; an existing file is replaced or appended to,
// as the user chooses. Save and the exports write into regular files only:
// a named pipe or a device is refused. False when nothing was written: no
// set has points, the user cancelled, or the file could not be written (the
// user has been told each time but the cancel).
bool SaveDataSets(TPrompts& Prompts, QWidget* Parent, const std::vector<DataSet>& Sets);
// Asks where, and writes the data sets Sets as CSV (see CsvText).
void ExportCsv(TPrompts& Prompts, QWidget* Parent, const std::vector<DataSet>& Sets);
// Asks for a data file, then where, and writes all its data sets as CSV.
// The data file must be a regular file that begins with a data set's name;
// the CSV file cannot replace it.
void ExportDataFileAsCsv(TPrompts& Prompts, QWidget* Parent);
// The data sets of the data file at Path, or why it cannot be read. Only a
// regular file of at most MaxDataFileBytes whose first line is a data set's
// name is read.
struct TDataFileRead {
    std::vector<DataSet> Sets;
    QString Error;
};
TDataFileRead ReadDataFile(const QString& Path);
// For pasting into a spreadsheet: the heading "X<tab>Y", then one line per
// point with its numbers in Locale, all digits and no group separators, so
// that the spreadsheet reads them as numbers.
QString PointsText(const std::vector<ValuePair>& Points, QLocale Locale);

}  // namespace plotpick
