// The capture window on the ways a user gets wrong numbers or loses work
// without being told: damaged and very large pictures, numbers typed in
// another notation, calibrations that cannot give numbers, the save
// questions, and stray marks.

#include "FakePrompts.h"
#include "TestPictures.h"
#include "WindowDriver.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QScrollArea>
#include <QStatusBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace plotpick;
using namespace plotpick::driver;

namespace {

QByteArray ReadFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Bytes) == Bytes.size();
}

// A picture with something in every row, so that a missing part shows.
QImage Stripes(int Width, int Height) {
    QImage picture(Width, Height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < Height; y += 4) {
        for (int x = 0; x < Width; ++x) {
            picture.setPixel(x, y, qRgb(200, 30, 30));
        }
    }
    return picture;
}

// The 54-byte header of an uncompressed 24-bit BMP without its pixels.
QByteArray BmpHeader(int Width, int Height) {
    QByteArray h(54, '\0');
    auto put32 = [&h](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) {
            h[at + i] = char((v >> (8 * i)) & 0xFF);
        }
    };
    h[0] = 'B';
    h[1] = 'M';
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(Width));
    put32(22, quint32(Height));
    h[26] = 1;
    h[28] = 24;
    return h;
}

// Ends the test program with a message when a step takes longer than a
// person would wait: a read from a named pipe would otherwise block the
// test run for good.
class TWatchdog {
public:
    explicit TWatchdog(std::string What) : what(std::move(What)), thread([this] { Watch(); }) {}
    ~TWatchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        woken.notify_all();
        thread.join();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex);
        if (!woken.wait_for(lock, std::chrono::seconds(30), [this] { return done; })) {
            std::fprintf(stderr, "FAIL: %s has not come back after 30 s: it hangs\n", what.c_str());
            std::_Exit(1);
        }
    }

    std::string what;
    std::mutex mutex;
    std::condition_variable woken;
    bool done = false;
    std::thread thread;
};

// The most memory the process has held so far, in kilobytes.
long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A file of Size bytes that starts with Head and holds no data blocks
// beyond it (sparse), so that a huge file costs no disk.
bool MakeSparse(const QString& Path, const QByteArray& Head, qint64 Size) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Head) == Head.size() && f.resize(Size);
}

}  // namespace

class TestSafety : public QObject, private WindowFixture {
    Q_OBJECT


    TForm1& F() { return *form; }
    QString InDir(const QString& Name) const { return dir->filePath(Name); }

    void Open(const QString& Path) {
        user->openNames.push_back(Path);
        F().Open1Click();
    }

    // On the 200 x 200 start picture: X = (col - 20) / 10, Y = (180 - row) / 2.
    void CalibrateLinear() { Calibrate(F(), {{20, 180}, "0", "0"}, {{20, 20}, "", "80"}, {{180, 180}, "16", ""}); }

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void init() {
        QLocale::setDefault(QLocale::c());
        QVERIFY(OpenWindow());
    }

    void cleanup() {
        CloseWindow();
        QLocale::setDefault(QLocale::c());
    }

    void truncatedPicturesAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("whole");
        const QImage stripes = Stripes(120, 90);
        for (const char* format : {"BMP", "JPG", "PNG"}) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(stripes.save(&buffer, format));
            QTest::newRow(format) << QStringLiteral("cut.%1").arg(QLatin1String(format)) << bytes;
        }
        QTest::newRow("GIF") << QStringLiteral("cut.GIF") << SolidGif(120, 90, qRgb(200, 30, 30));
    }

    // A file cut off after 60 % of its bytes: refused with the file's name,
    // and the window keeps its picture and its work.
    void truncatedPicturesAreRefused() {
        QFETCH(QString, name);
        QFETCH(QByteArray, whole);
        QVERIFY(WriteFile(InDir("whole"), whole));
        Open(InDir("whole"));
        QVERIFY2(user->shown.empty(), "the whole file opens");
        QCOMPARE(F().Picture().size(), QSize(120, 90));

        QImage white(200, 200, QImage::Format_RGB32);
        white.fill(Qt::white);
        QVERIFY(white.save(InDir("white.png")));
        Open(InDir("white.png"));
        CalibrateLinear();
        Click(F(), 100, 100);
        const QImage before = F().Picture();
        QVERIFY(WriteFile(InDir(name), whole.left(whole.size() * 6 / 10)));
        Open(InDir(name));
        QCOMPARE(user->shown.size(), std::size_t{1});
        QCOMPARE(user->shown.front().kind, TFakePrompts::Kind::Error);
        QVERIFY2(user->shown.front().text.contains(name), qPrintable(user->shown.front().text));
        QVERIFY2(user->shown.front().text.contains("incomplete"), qPrintable(user->shown.front().text));
        QCOMPARE(F().Picture(), before);
        QCOMPARE(F().GetPictureFile(), InDir("white.png"));
        QCOMPARE(F().GetConverter().Count, 1);
    }

    void valuesFollowTheLocaleWithoutGuessing_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        const QLocale english(QLocale::English, QLocale::UnitedKingdom);
        const QLocale german(QLocale::German, QLocale::Germany);
        QTest::newRow("period") << english << "1.5" << true << 1.5;
        QTest::newRow("exponent") << english << " -2.5e-3 " << true << -0.0025;
        QTest::newRow("empty is 0") << english << "" << true << 0.0;
        QTest::newRow("comma in English") << english << "1,5" << false << 0.0;
        QTest::newRow("group separator") << english << "1,000" << false << 0.0;
        QTest::newRow("comma in German") << german << "1,5" << true << 1.5;
        QTest::newRow("thousand in German") << german << "1,000" << true << 1.0;
        QTest::newRow("period in German") << german << "1.5" << true << 1.5;
        QTest::newRow("German group") << german << "1.000,5" << false << 0.0;
        // A period before three digits may separate thousands where the
        // decimal separator is a comma: never read as a decimal point there.
        QTest::newRow("German thousand") << german << "1.000" << false << 0.0;
        QTest::newRow("German negative thousand") << german << "-12.345" << false << 0.0;
        QTest::newRow("German million") << german << "1.000.000" << false << 0.0;
        QTest::newRow("French thousand") << QLocale(QLocale::French, QLocale::France) << "1.000" << false << 0.0;
        QTest::newRow("German leading zero") << german << "0.500" << true << 0.5;
        QTest::newRow("German four decimals") << german << "1.0000" << true << 1.0;
        QTest::newRow("German exponent") << german << "1.000e3" << true << 1000.0;
        QTest::newRow("English thousandth") << english << "1.000" << true << 1.0;
        QTest::newRow("letters inside") << english << "12abc3" << false << 0.0;
        QTest::newRow("hexadecimal") << english << "0x10" << false << 0.0;
        QTest::newRow("unfinished exponent") << english << "1e" << false << 0.0;
        QTest::newRow("lone sign") << english << "-" << false << 0.0;
        QTest::newRow("too large") << english << "1e999" << false << 0.0;
    }

    // The origin's X value typed in the user's locale: a number is taken as
    // it reads there, anything else is refused naming the edit.
    void valuesFollowTheLocaleWithoutGuessing() {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, value);
        QLocale::setDefault(locale);
        Click(F(), 20, 180);
        Type(F(), "EditX0", text);
        Type(F(), "EditY0", "2");
        Press(F(), "OriginButton");
        QCOMPARE(F().GetConverter().OriginSet, valid);
        if (valid) {
            QVERIFY(user->shown.empty());
            QCOMPARE(F().GetConverter().Origin.ValueX, value);
            QCOMPARE(F().GetConverter().Origin.ValueY, 2.0);
        } else {
            QCOMPARE(user->shown.size(), std::size_t{1});
            const QString message = user->shown.front().text;
            QVERIFY2(message.contains("Origin X value") && message.contains(text.trimmed()), qPrintable(message));
            QVERIFY(!MarkAt(F().Picture(), 20, 180, MarkGreen));
        }
    }

    // The refusal of "1.000" in a German setting says how to write either
    // number it may mean.
    void aPeriodThatMaySeparateThousandsIsExplained() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        for (const auto& [text, says] : {std::pair{"1.000", "Type 1000 if the period separates thousands, or 1,000 "
                                                            "if it is the decimal point."},
                                         std::pair{"2.500.000", "Type 2500000 without the periods."}}) {
            user->shown.clear();
            Type(F(), "EditYTop", QString::fromLatin1(text));
            Click(F(), 20, 180);
            Press(F(), "OriginButton");
            Press(F(), "TopButton");
            QCOMPARE(user->Texts(), QStringList{QStringLiteral("The Top Y value \"%1\" is ambiguous: in your "
                                                               "language a period may separate thousands. %2")
                                                    .arg(QLatin1String(text), QLatin1String(says))});
            QVERIFY(!F().GetConverter().TopSet);
        }
    }

    void calibrationsThatCannotGiveNumbersAreRefused_data() {
        QTest::addColumn<Byte>("xType");
        QTest::addColumn<Byte>("yType");
        QTest::addColumn<QStringList>("values");  // origin X, origin Y, top Y, right X
        QTest::addColumn<QString>("says");
        QTest::newRow("same X") << LinearAxis << LinearAxis << QStringList{"5", "0", "80", "5"} << "same X value";
        QTest::newRow("same Y") << LinearAxis << LinearAxis << QStringList{"0", "3", "3", "16"} << "same Y value";
        QTest::newRow("log X origin 0") << Log10Axis << LinearAxis << QStringList{"0", "0", "80", "100"}
                                        << "origin's X value";
        QTest::newRow("log X right negative") << LogEAxis << LinearAxis << QStringList{"1", "0", "80", "-10"}
                                              << "right point's X value";
        QTest::newRow("log Y top 0") << LinearAxis << Log10Axis << QStringList{"0", "1", "0", "16"}
                                     << "top point's Y value";
        QTest::newRow("same log Y") << LinearAxis << Log10Axis << QStringList{"0", "10", "10", "16"}
                                    << "same Y value";
    }

    void calibrationsThatCannotGiveNumbersAreRefused() {
        QFETCH(Byte, xType);
        QFETCH(Byte, yType);
        QFETCH(QStringList, values);
        QFETCH(QString, says);
        user->onExecute = [xType, yType](QDialog& dialog) {
            static_cast<TAxisDialog&>(dialog).SetXAxis(xType);
            static_cast<TAxisDialog&>(dialog).SetYAxis(yType);
            return true;
        };
        F().Axistype1Click();
        Calibrate(F(), {{20, 180}, values[0], values[1]}, {{20, 20}, "", values[2]}, {{180, 180}, values[3], ""});
        QCOMPARE(user->shown.size(), std::size_t{1});
        QVERIFY2(user->shown.front().text.contains(says), qPrintable(user->shown.front().text));
        QCOMPARE(Text(F(), "ReadyPanel"), QStringLiteral("not ready"));
        QVERIFY(!F().GetConverter().Ready);
        Click(F(), 100, 100);
        QCOMPARE(F().GetConverter().Count, 0);
    }

    // After Start, an axis made logarithmic must meet Start's conditions
    // with the calibration in force; otherwise the types stay and the user
    // is told what to do. This holds for both kinds of calibration.
    void anAxisTypeAfterStartMeetsStartsConditions_data() {
        QTest::addColumn<bool>("rotated");
        QTest::newRow("axis-parallel") << false;
        QTest::newRow("rotated axes") << true;
    }

    void anAxisTypeAfterStartMeetsStartsConditions() {
        QFETCH(bool, rotated);
        if (rotated) {
            Child<QCheckBox>(F(), "AffineBox")->click();
            Type(F(), "EditXTop", "-10");
            Type(F(), "EditYRight", "0");
        }
        // X = -10 + (col - 20) * 26 / 160, Y = (180 - row) / 2
        Calibrate(F(), {{20, 180}, "-10", "0"}, {{20, 20}, "", "80"}, {{180, 180}, "16", ""});
        QCOMPARE(Text(F(), "ReadyPanel"), QStringLiteral("ready"));
        Click(F(), 100, 100);
        const ValuePair before = F().GetConverter().Data[0];
        QCOMPARE(before.X, 3.0);
        user->onExecute = [](QDialog& dialog) {
            static_cast<TAxisDialog&>(dialog).SetXAxis(Log10Axis);
            return true;
        };
        F().Axistype1Click();
        QCOMPARE(user->Texts(), QStringList{QStringLiteral(
                                    "The X axis cannot be logarithmic with the calibration in force: the origin's X "
                                    "value is -10, and a logarithmic axis takes only values above 0. Give the "
                                    "origin an X value above 0 and press Start, then choose the axis type again. "
                                    "The axis types stay as they were.")});
        QCOMPARE(F().GetConverter().XAxisType, LinearAxis);
        QCOMPARE(Text(F(), "XAxisPanel"), QStringLiteral("X: Linear"));
        QCOMPARE(F().GetConverter().Data[0].X, before.X);
        Click(F(), 60, 100);
        QCOMPARE(F().GetConverter().Data[1].X, -3.5);

        user->shown.clear();
        user->onExecute = [](QDialog& dialog) {
            static_cast<TAxisDialog&>(dialog).SetXAxis(LinearAxis);
            static_cast<TAxisDialog&>(dialog).SetYAxis(LogEAxis);
            return true;
        };
        F().Axistype1Click();
        QCOMPARE(user->shown.size(), std::size_t{1});
        QVERIFY2(user->Texts()[0].startsWith("The Y axis cannot be logarithmic") &&
                     user->Texts()[0].contains("the origin's Y value is 0"),
                 qPrintable(user->Texts()[0]));
        QCOMPARE(F().GetConverter().YAxisType, LinearAxis);
    }

    // The points of a data set always follow the calibration in force: a
    // new calibration or new axis types convert the points already taken
    // from their pixels, and undo and redo bring points back converted so.
    void pointsFollowANewCalibration() {
        CalibrateLinear();  // X = (col - 20) / 10, Y = (180 - row) / 2
        Click(F(), 100, 100);
        Click(F(), 60, 140);
        QCOMPARE(F().GetConverter().Data[0].X, 8.0);
        // The right point again, now X = (col - 20) / 5; Start converts both.
        Click(F(), 180, 180);
        Type(F(), "EditXRight", "32");
        Press(F(), "RightButton");
        QCOMPARE(F().GetConverter().Data[0].X, 8.0);  // given, not yet calibrated
        Press(F(), "Button1");
        QCOMPARE(F().GetConverter().Count, 3);  // the click on (180, 180) before Start counted as a point
        QCOMPARE(F().GetConverter().Data[0].X, 16.0);
        QCOMPARE(F().GetConverter().Data[1].X, 8.0);
        QCOMPARE(F().GetConverter().Data[1].Y, 20.0);
        QCOMPARE(F().GetConverter().Data[2].X, 32.0);
        QCOMPARE(F().statusBar()->currentMessage(),
                 QStringLiteral("The 3 points were converted with the new calibration."));

        // Undo and redo give the points of the calibration in force (the
        // calibration itself is not undone).
        F().Undo1Click();  // the right point given again
        F().Undo1Click();
        F().Undo1Click();
        QCOMPARE(F().GetConverter().Count, 1);
        QCOMPARE(F().GetConverter().Data[0].X, 16.0);
        F().Redo1Click();
        QCOMPARE(F().GetConverter().Data[1].X, 8.0);

        // New axis types convert them too: X from 1 at column 20 to 100 at
        // column 180 on a logarithmic axis gives 10 at column 100.
        F().Redo1Click();
        F().Redo1Click();
        user->shown.clear();
        Click(F(), 20, 180);
        Type(F(), "EditX0", "1");
        Type(F(), "EditY0", "1");
        Press(F(), "OriginButton");
        Click(F(), 20, 20);
        Type(F(), "EditYTop", "81");
        Press(F(), "TopButton");
        Click(F(), 180, 180);
        Type(F(), "EditXRight", "100");
        Press(F(), "RightButton");
        Press(F(), "Button1");
        QVERIFY2(user->shown.empty(), qPrintable(user->Texts().join('\n')));
        QCOMPARE(F().GetConverter().Data[0].X, 50.5);  // column 100: 1 + 80 * 99 / 160
        user->onExecute = [](QDialog& dialog) {
            static_cast<TAxisDialog&>(dialog).SetXAxis(Log10Axis);
            return true;
        };
        F().Axistype1Click();
        QVERIFY(std::abs(F().GetConverter().Data[0].X - 10.0) < 1e-12);
        QCOMPARE(F().GetConverter().Data[0].Y, 41.0);  // row 100: 1 + 80 * 80 / 160
        user->saveNames.push_back(InDir("one.DAT"));
        F().Save1Click();
        const auto sets = ReadDataText(ReadFile(InDir("one.DAT")).toStdString());
        QCOMPARE(sets.size(), std::size_t{1});
        QVERIFY(std::abs(sets[0].Points[0].X - 10.0) < 1e-12);
        QVERIFY(std::abs(sets[0].Points[1].X - std::pow(100.0, 40.0 / 160.0)) < 1e-12);
    }

    void whatIsNotAPictureFileIsRefusedWithoutReadingIt_data() {
        QTest::addColumn<QString>("name");  // in the test's folder, or an absolute path
        QTest::addColumn<QString>("says");
        QTest::newRow("named pipe") << "pipe.png" << "it is a named pipe, not a file";
        QTest::newRow("device") << "/dev/zero" << "it is a device, not a file";
        QTest::newRow("folder") << "folder.png" << "it is a folder, not a file";
        QTest::newRow("3 GB of nothing") << "huge.png" << "not a picture in a format that Plotpick reads";
        QTest::newRow("1.5 GB behind a small BMP header") << "long.bmp" << "larger than any picture";
    }

    // Plotpick given a named pipe, a device, a folder or a huge file (by
    // File > Open, as on the command line): refused at once, from the kind
    // of file, the first bytes and the file's size, and the window keeps
    // its picture and its work.
    void whatIsNotAPictureFileIsRefusedWithoutReadingIt() {
        QFETCH(QString, name);
        QFETCH(QString, says);
        const QString path = name.startsWith('/') ? name : InDir(name);
        if (name == "pipe.png") {
            QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (name == "folder.png") {
            QVERIFY(QDir(dir->path()).mkdir(name));
        } else if (name == "huge.png") {
            QVERIFY(MakeSparse(path, QByteArray(16, '\0'), qint64(3) << 30));
        } else if (name == "long.bmp") {
            QVERIFY(MakeSparse(path, BmpHeader(100, 100), qint64(3) << 29));
        }
        CalibrateLinear();
        Click(F(), 100, 100);
        const QImage before = F().Picture();
        const long peak = PeakKilobytes();
        {
            TWatchdog watch("opening " + name.toStdString());
            Open(path);
        }
        QVERIFY2(PeakKilobytes() - peak < 200 * 1024, "the file was read");
        QCOMPARE(user->shown.size(), std::size_t{1});
        const QString message = user->shown.front().text;
        QCOMPARE(user->shown.front().kind, TFakePrompts::Kind::Error);
        QVERIFY2(message.startsWith(QStringLiteral("Cannot open the picture \"%1\": ").arg(path)) &&
                     message.contains(says),
                 qPrintable(message));
        QCOMPARE(F().Picture(), before);
        QCOMPARE(F().GetConverter().Count, 1);
    }

    void theDataFileToExportMustBeAFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("says");
        QTest::newRow("named pipe") << "pipe.DAT" << "it is a named pipe, not a file";
        QTest::newRow("device") << "/dev/zero" << "it is a device, not a file";
        QTest::newRow("3 GB") << "huge.DAT" << "larger than any data file";
        QTest::newRow("a picture") << "picture.DAT" << "not a Plotpick data file";
    }

    // Export Data File as CSV reads only a data file, and sees from its
    // kind, size and first bytes that it is one before reading it.
    void theDataFileToExportMustBeAFile() {
        QFETCH(QString, name);
        QFETCH(QString, says);
        const QString path = name.startsWith('/') ? name : InDir(name);
        if (name == "pipe.DAT") {
            QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (name == "huge.DAT") {
            QVERIFY(MakeSparse(path, "\"big\"\r\n", qint64(3) << 30));
        } else if (name == "picture.DAT") {
            QImage picture(20, 20, QImage::Format_RGB32);
            picture.fill(Qt::white);
            QVERIFY(picture.save(path, "PNG"));
        }
        user->openNames.push_back(path);
        user->saveNames.push_back(InDir("out.csv"));
        const long peak = PeakKilobytes();
        {
            TWatchdog watch("exporting " + name.toStdString());
            F().ExportDataFile1Click();
        }
        QVERIFY2(PeakKilobytes() - peak < 200 * 1024, "the file was read");
        QCOMPARE(user->shown.size(), std::size_t{1});
        const QString message = user->shown.front().text;
        QVERIFY2(message.startsWith(QStringLiteral("Cannot read the data file \"%1\": ").arg(path)) &&
                     message.contains(says),
                 qPrintable(message));
        QVERIFY(!QFile::exists(InDir("out.csv")));
    }

    void whatIsWrittenGoesOnlyIntoAFile_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("says");
        for (const char* command : {"Save1", "ExportCsv1", "ExportDataFile1"}) {
            QTest::addRow("%s to a named pipe", command) << command << "pipe" << "it is a named pipe, not a file";
            QTest::addRow("%s to a device", command) << command << "/dev/null" << "it is a device, not a file";
        }
    }

    // Save and the exports write into regular files only: a named pipe
    // would block them, and a device would swallow the data set, which
    // Save would then clear.
    void whatIsWrittenGoesOnlyIntoAFile() {
        QFETCH(QString, command);
        QFETCH(QString, target);
        QFETCH(QString, says);
        const QString path = target.startsWith('/') ? target : InDir(target);
        QVERIFY(mkfifo(QFile::encodeName(InDir("pipe")).constData(), 0600) == 0);
        QVERIFY(WriteFile(InDir("source.DAT"), "\"a\"\r\n 1.00000000000000E+0000,  2.00000000000000E+0000\r\n"));
        CalibrateLinear();
        Click(F(), 100, 100);
        user->openNames.push_back(InDir("source.DAT"));
        user->saveNames.push_back(path);
        // Should the target not be refused: append to it, and do not replace
        // it (renaming a file over /dev/null would replace the device).
        user->choices.push_back(TAnswer::No);
        user->answers.push_back(false);
        {
            TWatchdog watch(command.toStdString() + " into " + target.toStdString());
            F().findChild<QAction*>(command)->trigger();
        }
        QCOMPARE(user->shown.size(), std::size_t{1});
        const QString message = user->shown.front().text;
        QCOMPARE(user->shown.front().kind, TFakePrompts::Kind::Error);
        QVERIFY2(message.startsWith(QStringLiteral("Cannot write to \"%1\": ").arg(path)) && message.contains(says),
                 qPrintable(message));
        QCOMPARE(F().GetConverter().Count, 1);
        QVERIFY(!F().IsSaved());
    }

    // An A4 page scanned at 600 dpi opens; what is larger than an A3 page
    // at 600 dpi is refused with its size.
    void largeScansOpenAndLargerOnesSayTheirSize() {
        QImage scan(4960, 7016, QImage::Format_RGB32);
        scan.fill(Qt::white);
        scan.setPixel(4959, 7015, qRgb(1, 2, 3));
        QVERIFY(scan.save(InDir("a4.png")));
        scan = QImage();
        Open(InDir("a4.png"));
        QVERIFY2(user->shown.empty(), user->shown.empty() ? "" : qPrintable(user->shown.front().text));
        QCOMPARE(F().Picture().size(), QSize(4960, 7016));
        QCOMPARE(F().Picture().pixel(4959, 7015), qRgb(1, 2, 3));

        QVERIFY(WriteFile(InDir("huge.bmp"), BmpHeader(12000, 10000)));
        Open(InDir("huge.bmp"));
        QCOMPARE(user->shown.size(), std::size_t{1});
        const QString message = user->shown.front().text;
        QVERIFY2(message.contains(QStringLiteral("too large (12000 \u00D7 10000 pixels)")) &&
                     message.contains("huge.bmp"),
                 qPrintable(message));
    }

    void openingAPictureClearsThePanelsAndTheScrolling() {
        QImage big(1000, 1000, QImage::Format_RGB32);
        big.fill(Qt::white);
        QVERIFY(big.save(InDir("big.png")));
        Open(InDir("big.png"));
        Calibrate(F(), {{20, 180}, "0", "0"}, {{20, 20}, "", "80"}, {{180, 180}, "16", ""});
        Click(F(), 100, 100);
        QMouseEvent move(QEvent::MouseMove, QPointF(F().ImageView().CentreOf({12, 34})), QPointF(), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&F().ImageView(), &move);
        auto* box = Child<QScrollArea>(F(), "ScrollBox1");
        box->horizontalScrollBar()->setValue(300);
        box->verticalScrollBar()->setValue(250);
        QVERIFY(box->horizontalScrollBar()->value() > 0);
        for (const char* panel : {"Xpanel", "YPanel", "XValPanel", "YValPanel", "CurrentPanel"}) {
            QVERIFY2(!Text(F(), panel).isEmpty(), panel);
        }

        user->answers.push_back(true);  // discard the point
        Open(InDir("big.png"));
        for (const char* panel : {"Xpanel", "YPanel", "XValPanel", "YValPanel", "CurrentPanel"}) {
            QVERIFY2(Text(F(), panel).isEmpty(), panel);
        }
        QCOMPARE(box->horizontalScrollBar()->value(), 0);
        QCOMPARE(box->verticalScrollBar()->value(), 0);
    }

    // Enter on the overwrite question appends; Cancel saves nothing.
    void theOverwriteQuestionDefaultsToAppendAndCanBeCancelled() {
        CalibrateLinear();
        Click(F(), 100, 100);
        const QString path = InDir("old.DAT");
        const QByteArray old = "\"earlier\"\r\n";
        QVERIFY(WriteFile(path, old));

        user->saveNames.push_back(path);
        user->choices.push_back(TAnswer::Cancel);
        F().Save1Click();
        QCOMPARE(user->Texts(), QStringList({"File already exists, overwrite? (click No to append)"}));
        QCOMPARE(ReadFile(path), old);
        QCOMPARE(F().GetConverter().Count, 1);
        QVERIFY(!F().IsSaved());

        user->saveNames.push_back(path);
        F().Save1Click();  // Enter
        QCOMPARE(user->defaults.back(), TAnswer::No);
        QVERIFY(ReadFile(path).startsWith(old + "\"No Name\"\r\n"));
        QVERIFY(F().IsSaved());
    }

    // The real save dialog gives a name typed without an extension the
    // extension of what is saved: .csv for an export, .DAT for a data file.
    void theSaveDialogAddsTheExtensionOfWhatIsSaved() {
        const std::unique_ptr<TPrompts> real = MakeQtPrompts();
        for (const auto& [filter, wanted] : {std::pair{QStringLiteral("CSV files (*.csv)"), "set.csv"},
                                             std::pair{QStringLiteral("Data file (*.DAT)"), "set.DAT"}}) {
            QTimer::singleShot(0, this, [this] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog != nullptr);
                dialog->setDirectory(dir->path());
                dialog->selectFile(QStringLiteral("set"));
                QMetaObject::invokeMethod(dialog, "accept");
            });
            const QString chosen = real->SaveFileName(&F(), filter);
            QCOMPARE(QFileInfo(chosen).fileName(), QString::fromLatin1(wanted));
        }
    }

    // Export CSV into a file that exists (here a data file named on
    // purpose) asks first; No leaves the file as it was.
    void anExportAsksBeforeReplacingAFile() {
        CalibrateLinear();
        Click(F(), 100, 100);
        const QString path = InDir("kept.DAT");
        const QByteArray old = "\"earlier\"\r\n 1.00000000000000E+0000,  2.00000000000000E+0000\r\n";
        QVERIFY(WriteFile(path, old));
        QVERIFY(WriteFile(InDir("other.DAT"), old));
        user->openNames.push_back(InDir("other.DAT"));  // the data file to export, asked for by the second
        for (QAction* export1 : {F().findChild<QAction*>("ExportCsv1"), F().findChild<QAction*>("ExportDataFile1")}) {
            user->shown.clear();
            user->saveNames.push_back(path);
            user->answers.push_back(false);
            export1->trigger();
            QCOMPARE(user->Texts(), QStringList{QStringLiteral("The file \"%1\" already exists. Replace it with the "
                                                               "CSV file?").arg(QDir::toNativeSeparators(path))});
            QCOMPARE(user->shown.front().kind, TFakePrompts::Kind::Warning);
            QCOMPARE(ReadFile(path), old);
        }
        // Never over the data file that is exported.
        user->shown.clear();
        user->openNames.push_back(path);
        user->saveNames.push_back(path);
        user->answers.push_back(true);
        F().ExportDataFile1Click();
        QCOMPARE(user->shown.size(), std::size_t{1});
        QVERIFY2(user->shown.front().text.contains("cannot replace the data file"), qPrintable(user->Texts()[0]));
        QCOMPARE(ReadFile(path), old);
        user->answers.clear();

        user->saveNames.push_back(path);
        user->answers.push_back(true);
        F().ExportCsv1Click();
        QVERIFY(ReadFile(path).startsWith("name,x,y\r\n"));

        // A name without an extension gets .csv.
        user->saveNames.push_back(InDir("plain"));
        F().ExportCsv1Click();
        QVERIFY(QFile::exists(InDir("plain.csv")));
        QVERIFY(!QFile::exists(InDir("plain")));
    }

    // Opening another picture asks before it drops points that have not been
    // saved; No keeps the picture and the points.
    void openingAnotherPictureAsksForUnsavedPoints() {
        QImage white(200, 200, QImage::Format_RGB32);
        white.fill(Qt::white);
        QVERIFY(white.save(InDir("first.png")));
        QVERIFY(white.save(InDir("second.png")));
        Open(InDir("first.png"));
        CalibrateLinear();
        Click(F(), 100, 100);
        Click(F(), 120, 100);
        user->answers.push_back(false);
        Open(InDir("second.png"));
        QCOMPARE(user->Texts(), QStringList{QStringLiteral("The 2 points of \"No Name\" have not been saved. Open "
                                                           "\"second.png\" and discard them? (No keeps them: save "
                                                           "them with File > Save first.)")});
        QCOMPARE(user->shown.front().kind, TFakePrompts::Kind::Confirmation);
        QCOMPARE(F().GetPictureFile(), InDir("first.png"));
        QCOMPARE(F().GetConverter().Count, 2);
        QCOMPARE(Text(F(), "ReadyPanel"), QStringLiteral("ready"));

        user->answers.push_back(true);
        Open(InDir("second.png"));
        QCOMPARE(F().GetPictureFile(), InDir("second.png"));
        QCOMPARE(F().GetConverter().Count, 0);

        // Saved points, or none, are not asked about.
        user->shown.clear();
        CalibrateLinear();
        Click(F(), 100, 100);
        user->saveNames.push_back(InDir("saved.DAT"));
        F().Save1Click();
        Open(InDir("first.png"));
        Open(InDir("second.png"));
        QCOMPARE(user->Texts(), QStringList{QStringLiteral("Data was saved and cleared")});
        QCOMPARE(F().GetPictureFile(), InDir("second.png"));
    }

    void aNameWithADoubleQuoteIsRefused() {
        user->inputs.push_back("Run A");
        F().setName1Click();
        user->inputs.push_back("the \"best\" run");
        F().setName1Click();
        QCOMPARE(user->shown.back().kind, TFakePrompts::Kind::Message);
        QVERIFY2(user->shown.back().text.contains("double quote"), qPrintable(user->shown.back().text));
        QCOMPARE(F().GetConverter().DataName, std::string("Run A"));
        QCOMPARE(Text(F(), "NamePanel"), QStringLiteral("Run A"));
    }

    void anEmptyDataSetIsNotSaved() {
        CalibrateLinear();
        user->saveNames.push_back(InDir("empty.DAT"));
        F().Save1Click();
        QCOMPARE(user->Texts(), QStringList({"There is nothing to save: the data set has no points."}));
        QVERIFY(!QFile::exists(InDir("empty.DAT")));
        QVERIFY(user->filters.isEmpty());
    }

    // After typing in a value edit, a click on the picture gives the picture
    // the focus, and Ctrl+Z from there takes back the point.
    void undoFromThePictureReachesThePoints() {
        CalibrateLinear();
        QLineEdit* edit = Child<QLineEdit>(F(), "EditX0");
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClicks(edit, "7");
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);  // the edit's own undo
        QCOMPARE(F().GetConverter().Count, 0);
        Click(F(), 100, 100);
        Click(F(), 120, 100);
        QCOMPARE(QApplication::focusWidget(), &F().ImageView());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(F().GetConverter().Count, 1);
        QAction* undo = F().findChild<QAction*>("Undo1");
        QVERIFY(undo->shortcuts().contains(QKeySequence(QKeySequence::Undo)));
        undo->trigger();  // the menu item
        QCOMPARE(F().GetConverter().Count, 0);
    }

    // A click that is not a point leaves a red mark only until the next mark.
    void marksOfPositionsGoWithTheNextMark() {
        Click(F(), 50, 50);
        QVERIFY(MarkAt(F().Picture(), 50, 50, MarkRed));
        Click(F(), 80, 80);
        QVERIFY(MarkAt(F().Picture(), 80, 80, MarkRed));
        QVERIFY(MarkAt(F().Picture(), 50, 50, qRgb(255, 255, 255)));
        Type(F(), "EditX0", "0");
        Press(F(), "OriginButton");
        QVERIFY(MarkAt(F().Picture(), 80, 80, MarkGreen));

        CalibrateLinear();
        for (int i = 0; i < DataCapacity; ++i) {
            F().FormMouseDown(30 + i % 100, 30 + i / 100);
        }
        Click(F(), 150, 150);  // the 501st: refused
        QVERIFY(MarkAt(F().Picture(), 150, 150, MarkRed));
        Click(F(), 170, 150);
        QVERIFY(MarkAt(F().Picture(), 150, 150, qRgb(255, 255, 255)));
        QVERIFY(MarkAt(F().Picture(), 170, 150, MarkRed));
        QCOMPARE(user->Texts(), QStringList({"Data vector is full!", "Data vector is full!"}));
    }
};

QTEST_MAIN(TestSafety)
#include "plotpick_safety_tests.moc"
