// The capture window's sessions: File > Save Session As... and File > Open
// Session... (see Session.h for the file); and File > Open Data File..., which
// takes the data sets of a data file back into the window to be edited;
// files dropped on the window.

#include "DataExport.h"
#include "EditHistory.h"
#include "RecentFiles.h"
#include "Session.h"
#include "Unit1.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSaveFile>
#include <QStatusBar>
#include <QUndoStack>

#include <cmath>
#include <stdexcept>

namespace plotpick {

namespace {

// 1,048,576 bytes, room for some twenty sets of 500 points by that measure. OpenSession tests the
// size before it reads, so that a large file picked by mistake is not loaded into memory.
constexpr qint64 LargestSession = 1 << 20;  // 500 points take about 50 kB

// The SHA-256 of a file in hex; empty when it cannot be read.
QString Checksum(const QString& Path) {
    QFile file(Path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The hash reads the open file itself to its end, so the picture is not held in memory whole.
    // An existing but empty file still has a hash; only a failure gives the empty string.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        return {};
    }
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace

namespace {

// The one local file of a drop; empty when the drop holds anything else.
QString DroppedFile(const QMimeData* Data) {
    if (Data == nullptr || !Data->hasUrls() || Data->urls().size() != 1 || !Data->urls().front().isLocalFile()) {
        return {};
    }
    return Data->urls().front().toLocalFile();
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* Event) {
    // A drag that is not accepted here brings no dropEvent, so the window takes only a single
    // local file.
    if (!DroppedFile(Event->mimeData()).isEmpty()) {
        Event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent* Event) {
    const QString path = DroppedFile(Event->mimeData());
    if (path.isEmpty()) {
        return;
    }
    Event->acceptProposedAction();
    OpenAnyFile(path);
}

bool TForm1::OpenAnyFile(const QString& Path) {
    // The ending alone decides, in any case of letters: "Fig3.PLOTPICK" is read as a session, and
    // everything else is tried as a picture.
    return Path.endsWith(QLatin1String(".plotpick"), Qt::CaseInsensitive) ? OpenSession(Path) : OpenPicture(Path);
}

// The first pattern also becomes the suffix of a saved name, and it is the ending by which
// OpenAnyFile knows a session, so the two must agree.
QString TForm1::SessionFilter() { return QStringLiteral("Plotpick sessions (*.plotpick);;All files (*)"); }

void TForm1::SaveSession1Click() {
    const QString path = Prompts.SaveFileName(this, SessionFilter());
    if (path.isEmpty()) {
        return;
    }
    // Qt's dialog has already added the suffix, so the question concerns the very file that would
    // be written: "fig3" is tested as "fig3.plotpick".
    if (QFileInfo::exists(path) &&
        !Prompts.Ask(this, TQuestion::Confirmation,
                     QStringLiteral("\"%1\" already exists. Replace it?").arg(QDir::toNativeSeparators(path)))) {
        return;
    }
    SaveSession(path);
}

void TForm1::OpenSession1Click() {
    const QString path = Prompts.OpenFileName(this, SessionFilter());
    if (!path.isEmpty()) {
        OpenSession(path);
    }
}

bool TForm1::SaveSession(const QString& Path) {
    if (PictureFile.isEmpty()) {
        Prompts.Message(this, QStringLiteral("A session keeps the picture's file: open the picture from a file "
                                             "(a pasted picture has none) to save a session."));
        return false;
    }
    TSession s;
    // An absolute path, so that the session does not depend on the folder the program is started
    // from.
    s.Picture = QFileInfo(PictureFile).absoluteFilePath().toStdString();
    s.Checksum = Checksum(PictureFile).toStdString();
    s.XType = Converter.XAxisType;
    s.YType = Converter.YAxisType;
    // Ready is tested first: reference points set but not yet calibrated are saved as they are,
    // with the kind "none".
    s.Calibration = !Converter.Ready ? TCalibrationKind::None
                    : Converter.IsAffine() ? TCalibrationKind::ThreePoint
                                           : TCalibrationKind::AxisParallel;
    const bool set[] = {Converter.OriginSet, Converter.TopSet, Converter.RightSet};
    const RefPoint refs[] = {Converter.Origin, Converter.Top, Converter.Right};
    for (std::size_t i = 0; i < 3; ++i) {
        if (set[i]) {
            s.Refs[i] = refs[i];
        }
    }
    for (const TDataSetEntry& set : Sets.All()) {
        TSessionSet& kept = s.Sets.emplace_back();
        kept.Name = set.Name;
        // Value i and mark i describe the same point; the loop ends with the shorter list.
        for (std::size_t i = 0; i < set.Values.size() && i < set.Marks.size(); ++i) {
            const TMarkPlace& m = set.Marks[i];
            // A point placed between pixels is saved by its exact place, say 131.5, any other by
            // its whole pixel.
            const QPointF place = m.Exact ? *m.Exact : QPointF(m.At);
            kept.Points.push_back({place.x(), place.y(), set.Values[i], m.Doubtful});
        }
    }
    s.Current = static_cast<std::size_t>(Sets.Current());
    QSaveFile file(Path);
    const QByteArray text = QByteArray::fromStdString(SessionText(s));
    // QSaveFile writes to a temporary file and puts it in place only in commit, so a failure at
    // any of the three steps leaves an earlier session of that name as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        Prompts.Error(this, QStringLiteral("Cannot save the session \"%1\": %2")
                                .arg(QDir::toNativeSeparators(Path), file.errorString()));
        return false;
    }
    Saved = true;
    statusBar()->showMessage(QStringLiteral("The session was saved in \"%1\".").arg(QDir::toNativeSeparators(Path)));
    Recent->Add(Path);
    return true;
}

bool TForm1::OpenSession(const QString& Path) {
    const QString shown = QDir::toNativeSeparators(Path);
    QFile file(Path);
    if (!QFileInfo(Path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > LargestSession) {
        Prompts.Error(this, QStringLiteral("Cannot open the session \"%1\": it is not a readable session file.")
                                .arg(shown));
        return false;
    }
    TSession s;
    // A text that cannot be read, or a No to the question below, returns before the window's
    // picture, calibration and points are touched.
    try {
        s = ReadSession(file.readAll().toStdString());
    } catch (const std::runtime_error& e) {
        Prompts.Error(this, QStringLiteral("Cannot open the session \"%1\": %2").arg(shown, QString::fromStdString(e.what())));
        return false;
    }
    const QString picture = QString::fromStdString(s.Picture);
    // Checksum gives an empty string for a missing picture, which differs from a saved hash, so
    // that a missing and a changed file lead to the same question.
    if (Checksum(picture) != QString::fromStdString(s.Checksum) &&
        !Prompts.Ask(this, TQuestion::Warning,
                     QStringLiteral("The picture \"%1\" of the session is not there or has changed since the "
                                    "session was saved. Open the session all the same?")
                         .arg(QDir::toNativeSeparators(picture)))) {
        return false;
    }
    if (!OpenPicture(picture)) {
        return false;
    }
    Converter.XAxisType = s.XType;
    Converter.YAxisType = s.YType;
    AffineBoxClick(s.Calibration == TCalibrationKind::ThreePoint);
    // Rows in the order of Refs, the X field before the Y field, so that i picks the reference
    // point, its mark and its fields alike.
    QLineEdit* const edits[3][2] = {{EditX0, EditY0}, {EditXTop, EditYTop}, {EditXRight, EditYRight}};
    const QLocale locale;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!s.Refs[i]) {
            continue;
        }
        const RefPoint& r = *s.Refs[i];
        if (i == 0) {
            Converter.SetOrigin(r);
        } else if (i == 1) {
            Converter.SetTop(r);
        } else {
            Converter.SetRight(r);
        }
        Marks.Refs[i] = Marks.New(QPoint(r.PixelX, r.PixelY));
        // Seventeen significant digits read back as the same double, at the price of the look:
        // 24.6 is shown as 24.600000000000001.
        edits[i][0]->setText(locale.toString(r.ValueX, 'g', 17));
        edits[i][1]->setText(locale.toString(r.ValueY, 'g', 17));
    }
    ShowAxisType();
    if (s.Calibration != TCalibrationKind::None) {
        const bool done =
            s.Calibration == TCalibrationKind::ThreePoint ? Converter.CalibrateAffine() : Converter.Calibrate();
        if (!done) {
            Prompts.Error(this, QStringLiteral("Cannot open the session \"%1\": its reference points give no "
                                               "calibration.")
                                    .arg(shown));
            return false;
        }
        Converter.Ready = true;
        ReadyPanel->setText(QStringLiteral("ready"));
        ShowAxes();
    }
    std::vector<TDataSetEntry> sets;
    for (const TSessionSet& kept : s.Sets) {
        TDataSetEntry& set = sets.emplace_back();
        set.Name = kept.Name;
        // The size already counts the new entry, so the sets get the colours 0, 1, 2 and so on, in
        // file order.
        set.Colour = static_cast<int>(sets.size()) - 1;
        for (const TSessionPoint& p : kept.Points) {
            TMarkPlace mark = Marks.New(QPoint(int(std::lround(p.Column)), int(std::lround(p.Row))));
            // 131.5 rounds to pixel 132, differs from it and is kept as the exact place; 60 equals
            // its pixel and needs none. This mirrors the choice in SaveSession.
            if (p.Column != mark.At.x() || p.Row != mark.At.y()) {
                mark.Exact = QPointF(p.Column, p.Row);
            }
            mark.Doubtful = p.Doubtful;
            set.Marks.push_back(mark);
            set.Values.push_back(p.Value);
        }
    }
    Sets.SetAll(std::move(sets), static_cast<int>(s.Current));
    // The steps recorded so far belong to the data just replaced, and undoing them now would act
    // on the wrong sets.
    History->Steps().clear();
    Saved = true;
    DataChanged();
    statusBar()->showMessage(QStringLiteral("The session \"%1\" was opened.").arg(shown));
    Recent->Add(Path);
    return true;
}

void TForm1::OpenDataFile1Click() {
    if (!Converter.Ready) {
        Prompts.Message(this, QStringLiteral("Calibrate first (\"Start\"): the points of a data file are placed on "
                                             "the picture by the calibration."));
        return;
    }
    const QString path = Prompts.OpenFileName(this, DataFileFilter());
    if (!path.isEmpty()) {
        OpenDataFile(path);
    }
}

bool TForm1::OpenDataFile(const QString& Path) {
    const QString shown = QDir::toNativeSeparators(Path);
    const TDataFileRead read = ReadDataFile(Path);
    if (!read.Error.isEmpty() || read.Sets.empty()) {
        Prompts.Error(this, QStringLiteral("Cannot open the data file \"%1\": %2")
                                .arg(shown, read.Error.isEmpty() ? QStringLiteral("it holds no data set") : read.Error));
        return false;
    }
    // Every set is measured before the first is taken over, so the file is opened whole or not at
    // all.
    for (const DataSet& set : read.Sets) {
        if (set.Points.size() > std::size_t(DataCapacity)) {
            Prompts.Message(this, QStringLiteral("The data set \"%1\" of \"%2\" holds %3 points, more than the %4 "
                                                 "that a data set of Plotpick can hold: the file was not opened.")
                                      .arg(QString::fromStdString(set.Name), shown)
                                      .arg(set.Points.size())
                                      .arg(DataCapacity));
            return false;
        }
    }
    // Asked only once the file has proved usable; a refusal changes nothing.
    if (!MayDropPoints(QFileInfo(Path).fileName())) {
        return false;
    }
    // Filled by the lambda through its reference capture and read for the message after it, so
    // Change has to run the lambda before it returns.
    std::size_t points = 0;
    Change(QStringLiteral("Open Data File"), [&] {
        std::vector<TDataSetEntry> sets;
        for (const DataSet& source : read.Sets) {
            TDataSetEntry& set = sets.emplace_back();
            set.Name = source.Name;
            set.Colour = static_cast<int>(sets.size()) - 1;
            set.Values = source.Points;
            for (const ValuePair& v : source.Points) {
                double col = 0.0, row = 0.0;
                // The file gives only values; the calibration turns each into a place. A result of
                // 60.4, 319.7 gets the pixel 60, 320, with the fraction kept in Exact.
                Converter.PixelOf(v, col, row);
                TMarkPlace mark = Marks.New(QPoint(int(std::lround(col)), int(std::lround(row))));
                mark.Exact = QPointF(col, row);
                set.Marks.push_back(mark);
            }
            points += source.Points.size();
        }
        Sets.SetAll(std::move(sets), 0);
        // Set 0 is current by now, and its last point is selected: 12 points give 11, an empty set
        // gives -1, for none.
        Selected = Converter.Count - 1;
        return true;
    });
    Saved = true;
    if (read.Sets.size() == 1) {
        statusBar()->showMessage(QStringLiteral("%1 points of \"%2\" were opened from \"%3\"; they are placed on the "
                                                "picture by the calibration in force.")
                                     .arg(Converter.Count)
                                     .arg(QString::fromStdString(read.Sets.front().Name), shown));
    } else {
        statusBar()->showMessage(QStringLiteral("%1 data sets with %2 points were opened from \"%3\"; they are placed "
                                                "on the picture by the calibration in force.")
                                     .arg(read.Sets.size())
                                     .arg(points)
                                     .arg(shown));
    }
    return true;
}

}  // namespace plotpick
