/*
 * Moves data sets between memory and files, and formats points as text. Each way out first settles
 * whether there is anything to write and where it goes, and only then writes, so a cancel or a
 * refusal at any question leaves the files untouched. CSV output shares one routine that chooses
 * the target and one that writes it, while data files go through SaveDataFile, which can also
 * append. Reading returns its error as text and leaves it to the caller to show it.
 */
#include "DataExport.h"

#include "FileKind.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace plotpick {

namespace {

QString CsvFilter() { return QStringLiteral("CSV files (*.csv)"); }

bool NothingToSave(TPrompts& Prompts, QWidget* Parent, const std::vector<DataSet>& Sets) {
    if (std::any_of(Sets.begin(), Sets.end(), [](const DataSet& S) { return !S.Points.empty(); })) {
        return false;
    }
    Prompts.Message(Parent, Sets.size() > 1 ? QStringLiteral("There is nothing to save: no data set has points.")
                                            : QStringLiteral("There is nothing to save: the data set has no points."));
    return true;
}

// A set without points is left out of the files: its name alone says nothing.
std::vector<DataSet> WithPoints(const std::vector<DataSet>& Sets) {
    std::vector<DataSet> kept;
    std::copy_if(Sets.begin(), Sets.end(), std::back_inserter(kept), [](const DataSet& S) { return !S.Points.empty(); });
    return kept;
}

// A target that is there but is not a regular file is refused before any
// question about it: a named pipe would block the write, a device swallow it.
bool RefusedTarget(TPrompts& Prompts, QWidget* Parent, const QString& Path) {
    const QString reason = NotAFileReason(Path);
    if (reason.isEmpty()) {
        return false;
    }
    // One call with both arguments fills the places in a single pass, so a "%2" within a file name
    // stays as it is; chained calls would replace it.
    Prompts.Error(Parent, QStringLiteral("Cannot write to \"%1\": %2. Choose a file name.")
                              .arg(QDir::toNativeSeparators(Path), reason));
    return true;
}

bool WriteText(TPrompts& Prompts, QWidget* Parent, const QString& Path, const QByteArray& Bytes) {
    // Written to a temporary file that replaces the target once complete.
    QSaveFile file(Path);
    // The order matters: commit is reached only when every byte was accepted. If an earlier step
    // fails, the temporary file is dropped with the object and an existing target keeps its old
    // content.
    if (!file.open(QIODevice::WriteOnly) || file.write(Bytes) != Bytes.size() || !file.commit()) {
        Prompts.Error(Parent, QStringLiteral("Cannot write the file \"%1\": %2")
                                  .arg(QDir::toNativeSeparators(Path), file.errorString()));
        return false;
    }
    return true;
}

// Where a CSV file goes: asked for, given .csv when a new name has no
// extension, never a named pipe or a device, and an existing file replaced
// only when the user says so. Empty when
// nothing is to be written.
QString CsvTarget(TPrompts& Prompts, QWidget* Parent, const QString& Source = {}) {
    QString path = Prompts.SaveFileName(Parent, CsvFilter());
    if (path.isEmpty()) {
        return {};
    }
    // "plot" becomes "plot.csv", while "plot.v2" and an existing file called "plot" keep their
    // names. This comes before the checks below so that they look at the name really written: an
    // existing "plot.csv" is then asked about.
    if (QFileInfo(path).suffix().isEmpty() && !QFileInfo(path).exists()) {
        path += QStringLiteral(".csv");
    }
    if (RefusedTarget(Prompts, Parent, path)) {
        return {};
    }
    const QFileInfo target(path);
    // QFileInfo compares the files and not the spelling of their paths, so the source is
    // recognised by a relative path too. The comparison is meaningful only for files that exist.
    if (!Source.isEmpty() && target.exists() && target == QFileInfo(Source)) {
        Prompts.Error(Parent, QStringLiteral("The CSV file cannot replace the data file \"%1\" that it is made from: "
                                             "choose another name.")
                                  .arg(QDir::toNativeSeparators(Source)));
        return {};
    }
    if (target.exists() &&
        !Prompts.Ask(Parent, TQuestion::Warning,
                     QStringLiteral("The file \"%1\" already exists. Replace it with the CSV file?")
                         .arg(QDir::toNativeSeparators(path)))) {
        return {};
    }
    return path;
}

}  // namespace

TDataFileRead ReadDataFile(const QString& Path) {
    // The kind of file is checked before opening, because opening a named pipe can block.
    if (const QString reason = NotAFileReason(Path); !reason.isEmpty()) {
        return {{}, reason + QStringLiteral(": choose a data file")};
    }
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {{}, file.errorString()};
    }
    // Checked before anything is read into memory; a file of exactly the limit passes. In SI units
    // the limit of 67,108,864 bytes is shown as 67 MB.
    if (file.size() > MaxDataFileBytes) {
        const QLocale locale;
        return {{}, QStringLiteral("the file is %1, larger than any data file that Plotpick reads (at most %2)")
                        .arg(locale.formattedDataSize(file.size(), 1, QLocale::DataSizeSIFormat),
                             locale.formattedDataSize(MaxDataFileBytes, 0, QLocale::DataSizeSIFormat))};
    }
    // Peeking leaves the read position at the start, so readAll below still gets the whole file.
    // Blanks before the quote are allowed, but an empty file or one whose first 1024 bytes are all
    // blank is refused.
    if (!file.peek(1024).trimmed().startsWith('"')) {
        return {{}, QStringLiteral("it is not a Plotpick data file: it does not begin with a data set's name in "
                                   "double quotes")};
    }
    // Errors that the parser throws become the text in Error, so callers have one way of failing
    // to handle.
    try {
        return {ReadDataText(file.readAll().toStdString()), {}};
    } catch (const std::runtime_error& e) {
        return {{}, QString::fromStdString(e.what())};
    }
}


QString DataFileFilter() { return QStringLiteral("Data file (*.DAT)"); }

bool SaveDataSets(TPrompts& Prompts, QWidget* Parent, const std::vector<DataSet>& Sets) {
    if (NothingToSave(Prompts, Parent, Sets)) {
        return false;
    }
    const QString path = Prompts.SaveFileName(Parent, DataFileFilter());
    if (path.isEmpty() || RefusedTarget(Prompts, Parent, path)) {
        return false;
    }
    bool append = false;
    if (QFileInfo::exists(path)) {
        // Appending loses nothing, so it is what Enter does.
        const TAnswer answer =
            Prompts.Choose(Parent, TQuestion::Warning,
                           QStringLiteral("File already exists, overwrite? (click No to append)"), TAnswer::No);
        if (answer == TAnswer::Cancel) {
            return false;
        }
        // Past the cancel, No appends and the other answer replaces the file.
        append = answer == TAnswer::No;
    }
    try {
        // NothingToSave has made sure that at least one set is left after the empty ones are
        // dropped. The path is passed in the encoding that the system uses for file names.
        SaveDataFile(QFile::encodeName(path).toStdString(), WithPoints(Sets), append);
    } catch (const DataFileError& e) {
        Prompts.Error(Parent, QStringLiteral("Cannot write the data file \"%1\": %2\nThe data %3 been kept.")
                                  .arg(QDir::toNativeSeparators(path), QString::fromStdString(e.Reason()),
                                       Sets.size() == 1 ? QStringLiteral("set has") : QStringLiteral("sets have")));
        return false;
    }
    return true;
}

void ExportCsv(TPrompts& Prompts, QWidget* Parent, const std::vector<DataSet>& Sets) {
    if (NothingToSave(Prompts, Parent, Sets)) {
        return;
    }
    if (const QString path = CsvTarget(Prompts, Parent); !path.isEmpty()) {
        WriteText(Prompts, Parent, path, QByteArray::fromStdString(CsvText(WithPoints(Sets))));
    }
}

void ExportDataFileAsCsv(TPrompts& Prompts, QWidget* Parent) {
    const QString source = Prompts.OpenFileName(Parent, DataFileFilter());
    if (source.isEmpty()) {
        return;
    }
    // The source is read and checked before the target is asked for, so that the user names no CSV
    // file in vain.
    const TDataFileRead read = ReadDataFile(source);
    if (!read.Error.isEmpty()) {
        Prompts.Error(Parent, QStringLiteral("Cannot read the data file \"%1\": %2")
                                  .arg(QDir::toNativeSeparators(source), read.Error));
        return;
    }
    const std::vector<DataSet>& sets = read.Sets;
    if (const QString path = CsvTarget(Prompts, Parent, source); !path.isEmpty()) {
        // The sets go out as they were read, without the filter that ExportCsv applies.
        WriteText(Prompts, Parent, path, QByteArray::fromStdString(CsvText(sets)));
    }
}

QString PointsText(const std::vector<ValuePair>& Points, QLocale Locale) {
    // Locale is the function's own copy, so the caller's number options stay as they were.
    Locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = QStringLiteral("X\tY\n");
    for (const ValuePair& p : Points) {
        // 17 significant digits are enough to get the same double back. The price is that 0.1
        // appears as 0.10000000000000001, with the locale's own decimal sign.
        text += Locale.toString(p.X, 'g', 17) + QLatin1Char('\t') + Locale.toString(p.Y, 'g', 17) + QLatin1Char('\n');
    }
    return text;
}

}  // namespace plotpick
