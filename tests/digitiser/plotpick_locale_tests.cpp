// Plotpick's files in the process locales of its users. Each locale runs in a
// child process of its own, started with LANG set as a user's session sets
// it; the child makes a QApplication (which takes the process locale from
// LANG, as the program does), drives the real window (values typed in the
// locale's notation, points clicked, File > Save, File > Export CSV, File >
// Export Data File as CSV) and writes a data file of chosen numbers. The
// files of every locale must be the same bytes, and every locale must read
// every locale's files back to the same doubles.
//
// Only C is sure to be installed, so the other locales are made for the test
// with localedef (Debian's locales package) in a folder of its own, which
// LOCPATH points the children at. A locale that cannot be made fails the
// test, and each child reports its decimal point, so that a locale that did
// not take (glibc falls back to C without a word) cannot pass unseen.
//
//   plotpick_locale_tests                         the tests
//   plotpick_locale_tests --child write DIR TAG   a child: writes DIR/TAG-*
//   plotpick_locale_tests --child read FILE...    a child: reads data files

#include "Convert.h"
#include "FakePrompts.h"
#include "WindowDriver.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <bit>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace plotpick;
using namespace plotpick::driver;

namespace {

// Numbers of at most 15 significant digits, which the data file keeps
// exactly, and all-digit ones for the CSV files.
const std::vector<ValuePair> TableValues = {
    {1.5, -0.0025},           {0.1, 1995.0},     {-273.15, 6.02214076e23}, {1e-300, 123456.789012345},
    {0.0, -1e300},            {1234.5, 0.001},   {9.99999999999999e-5, 7.0}};
const std::vector<ValuePair> CsvOnlyValues = {{1.0 / 3.0, 0.1 + 0.2}, {2.0 / 3.0 * 1e-10, 5e-324}};

std::string Bits(double V) {
    char text[20];
    const auto r = std::to_chars(text, text + sizeof text, std::bit_cast<std::uint64_t>(V), 16);
    return std::string(text, r.ptr);
}

double FromBits(const QString& Hex) {
    bool ok = false;
    const quint64 bits = Hex.toULongLong(&ok, 16);
    return ok ? std::bit_cast<double>(bits) : -999.0;
}

QByteArray ReadBytes(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Say(const std::string& Line) {
    std::fputs((Line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

QString Exact(double V) { return QString::number(V, 'g', 17); }

// --- the child -----------------------------------------------------------

// Drives the window in the process locale and writes DIR/TAG-window.DAT,
// -window.csv, -table.DAT and -table.csv. Reports what the locale is, what
// "1.000" typed as a value gave, how the point list shows a year, and the
// bits of the points taken: four in the first data set, two in a second
// one, so that the window's files hold two sets.
int ChildWrite(const QString& Dir, const QString& Tag) {
    TFakePrompts user;
    TForm1 form(user);
    form.show();
    const QString point = QLocale().decimalPoint();
    auto number = [&point](const char* Text) { return QString::fromLatin1(Text).replace(QLatin1Char('.'), point); };

    Click(form, 20, 180);
    Type(form, "EditX0", QStringLiteral("1.000"));
    Press(form, "OriginButton");
    Say("grouped " + (form.GetConverter().OriginSet ? Exact(form.GetConverter().Origin.ValueX).toStdString()
                                                      : std::string("refused")));
    user.shown.clear();

    // X = 1990 + (col - 20) / 4, Y = (180 - row) * 0.005
    Calibrate(form, {{20, 180}, "1990", "0"}, {{20, 20}, "", number("0.8")}, {{180, 180}, "2030", ""});
    for (const QPoint p : {QPoint(24, 100), QPoint(100, 37), QPoint(57, 179), QPoint(21, 61)}) {
        Click(form, p.x(), p.y());
    }
    Say("list " + Child<QTableView>(form, "PointTable")->model()->index(0, 2).data().toString().toStdString());
    for (const ValuePair& p : form.GetConverter().Points()) {
        Say("point " + Bits(p.X) + " " + Bits(p.Y));
    }
    if (!form.AddDataSet(QStringLiteral("second"))) {
        Say("error no second data set");
    }
    for (const QPoint p : {QPoint(179, 21), QPoint(33, 150)}) {
        Click(form, p.x(), p.y());
    }
    for (const ValuePair& p : form.GetConverter().Points()) {
        Say("point " + Bits(p.X) + " " + Bits(p.Y));
    }
    user.saveNames.push_back(Dir + "/" + Tag + "-window.DAT");
    form.Save1Click();
    form.Undo1Click();  // the points back, for the CSV
    user.saveNames.push_back(Dir + "/" + Tag + "-window.csv");
    form.findChild<QAction*>("ExportCsv1")->trigger();

    TConvert table;
    table.SetName("table");
    table.SetPoints(TableValues);
    table.SaveToFile(QFile::encodeName(Dir + "/" + Tag + "-table.DAT").toStdString(), false);
    user.openNames.push_back(Dir + "/" + Tag + "-table.DAT");
    user.saveNames.push_back(Dir + "/" + Tag + "-table.csv");
    form.findChild<QAction*>("ExportDataFile1")->trigger();
    QFile csv(Dir + "/" + Tag + "-exact.csv");
    if (!csv.open(QIODevice::WriteOnly) ||
        csv.write(QByteArray::fromStdString(CsvText({{"exact", CsvOnlyValues}}))) < 0) {
        Say("error cannot write " + csv.fileName().toStdString());
    }
    csv.close();

    // Messages the window showed besides "Data was saved and cleared".
    for (const QString& text : user.Texts()) {
        if (text != QStringLiteral("Data was saved and cleared")) {
            Say("message " + text.toStdString());
        }
    }
    form.hide();
    return 0;
}

// Reads each data file in the process locale: "file NAME", then "set NAME"
// and "point X Y" (bits) lines, or "refused REASON".
int ChildRead(const QStringList& Files) {
    for (const QString& path : Files) {
        Say("file " + QFileInfo(path).fileName().toStdString());
        try {
            for (const DataSet& set : ReadDataText(ReadBytes(path).toStdString())) {
                Say("set " + set.Name);
                for (const ValuePair& p : set.Points) {
                    Say("point " + Bits(p.X) + " " + Bits(p.Y));
                }
            }
        } catch (const std::exception& e) {
            Say(std::string("refused ") + e.what());
        }
    }
    return 0;
}

int RunChild(int Argc, char** Argv) {
    QApplication app(Argc, Argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const char* name = std::setlocale(LC_NUMERIC, nullptr);
    Say(std::string("locale ") + (name != nullptr ? name : "?") + " decimal_point " +
        std::localeconv()->decimal_point + " qt " + QLocale().name().toStdString());
    const QStringList args = QApplication::arguments().mid(2);
    if (args.size() == 3 && args[0] == QStringLiteral("write")) {
        return ChildWrite(args[1], args[2]);
    }
    if (!args.isEmpty() && args[0] == QStringLiteral("read")) {
        return ChildRead(args.mid(1));
    }
    Say("error usage");
    return 2;
}

// --- the parent ----------------------------------------------------------

struct TLocale {
    const char* Tag;
    const char* Lang;    // LANG of the child
    const char* Source;  // localedef's input name; null: built into the C library
    const char* DecimalPoint;
};

const TLocale Locales[] = {{"C", "C", nullptr, "."},
                           {"en_US", "en_US.UTF-8", "en_US", "."},
                           {"de_DE", "de_DE.UTF-8", "de_DE", ","},
                           {"fr_FR", "fr_FR.UTF-8", "fr_FR", ","}};

struct TChildRun {
    int Exit = -1;
    QStringList Lines;
    QString Errors;
};

// A data file as the old program wrote it under a German locale.
const QByteArray CommaFile = "\"old, German\"\r\n 5,42005420054203E-0002,  1,00000000000000E+0000\r\n"
                             "-1,23456789012345E+0003, -7,50000000000000E-0001\r\n";

}  // namespace

class TestLocales : public QObject {
    Q_OBJECT

    QTemporaryDir locales;  // LOCPATH of the children
    QTemporaryDir files;
    std::map<QString, TChildRun> written;  // by locale tag

    TChildRun RunChild(const TLocale& Locale, const QStringList& Args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& key : env.keys()) {
            if (key.startsWith(QStringLiteral("LC_")) || key == QStringLiteral("LANGUAGE")) {
                env.remove(key);
            }
        }
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(Locale.Lang));
        env.insert(QStringLiteral("LOCPATH"), locales.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + Args);
        TChildRun run;
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            run.Errors = QStringLiteral("the child did not finish");
            return run;
        }
        run.Exit = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        run.Lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        run.Errors = QString::fromUtf8(child.readAllStandardError());
        return run;
    }

    QString File(const char* Tag, const char* Kind) const {
        return files.filePath(QStringLiteral("%1-%2").arg(QLatin1String(Tag), QLatin1String(Kind)));
    }

    static QStringList Starting(const QStringList& Lines, const QString& Word) {
        QStringList found;
        for (const QString& line : Lines) {
            if (line.startsWith(Word + QLatin1Char(' '))) {
                found << line.mid(Word.size() + 1);
            }
        }
        return found;
    }

    static void AddLocaleRows() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(Locales)); ++i) {
            QTest::newRow(Locales[i].Tag) << i;
        }
    }

    // The points a reading child reported, set by set.
    static std::map<QString, std::vector<ValuePair>> ReadBack(const QStringList& Lines) {
        std::map<QString, std::vector<ValuePair>> sets;
        QString file;
        for (const QString& line : Lines) {
            if (line.startsWith(QStringLiteral("file "))) {
                file = line.mid(5);
                sets[file];
            } else if (line.startsWith(QStringLiteral("point "))) {
                const QStringList bits = line.mid(6).split(QLatin1Char(' '));
                sets[file].push_back({FromBits(bits.value(0)), FromBits(bits.value(1))});
            } else if (line.startsWith(QStringLiteral("refused "))) {
                sets[file + QStringLiteral(" refused")];
            }
        }
        return sets;
    }

    // The names of the sets a reading child reported for the file named File.
    static QStringList SetNames(const QStringList& Lines, const QString& File) {
        QStringList names;
        QString file;
        for (const QString& line : Lines) {
            if (line.startsWith(QStringLiteral("file "))) {
                file = line.mid(5);
            } else if (line.startsWith(QStringLiteral("set ")) && file == File) {
                names << line.mid(4);
            }
        }
        return names;
    }

    // The numbers of a CSV file's rows, read in no locale.
    static std::vector<ValuePair> CsvNumbers(const QByteArray& Bytes) {
        std::vector<ValuePair> points;
        const QList<QByteArray> lines = Bytes.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].trimmed().split(',');
            if (fields.size() < 3) {
                continue;
            }
            auto read = [](const QByteArray& Text) {
                double v = -999.0;
                std::from_chars(Text.constData(), Text.constData() + Text.size(), v);
                return v;
            };
            points.push_back({read(fields[fields.size() - 2]), read(fields[fields.size() - 1])});
        }
        return points;
    }

    static bool Same(const std::vector<ValuePair>& A, const std::vector<ValuePair>& B) {
        if (A.size() != B.size()) {
            return false;
        }
        for (std::size_t i = 0; i < A.size(); ++i) {
            if (Bits(A[i].X) != Bits(B[i].X) || Bits(A[i].Y) != Bits(B[i].Y)) {
                return false;
            }
        }
        return true;
    }

private slots:
    // Makes the locales, then lets each locale's child write its files.
    void initTestCase() {
        QVERIFY(locales.isValid() && files.isValid());
        for (const TLocale& l : Locales) {
            if (l.Source == nullptr) {
                continue;
            }
            QProcess localedef;
            localedef.start(QStringLiteral("localedef"),
                            {QStringLiteral("-i"), QString::fromLatin1(l.Source), QStringLiteral("-f"),
                             QStringLiteral("UTF-8"), locales.filePath(QString::fromLatin1(l.Lang))});
            const bool ran = localedef.waitForFinished(120000);
            const bool made = QFile::exists(locales.filePath(QString::fromLatin1(l.Lang) + "/LC_NUMERIC"));
            if (!ran || !made) {
                QFAIL(qPrintable(QStringLiteral("The locale %1 could not be made for this test (localedef: %2%3). "
                                                "Install Debian's locales package (scripts/install-deps.sh does).")
                                     .arg(QLatin1String(l.Lang), localedef.errorString(),
                                          QString::fromLocal8Bit(localedef.readAllStandardError()).trimmed())));
            }
        }
        for (const TLocale& l : Locales) {
            written[QString::fromLatin1(l.Tag)] =
                RunChild(l, {QStringLiteral("write"), files.path(), QString::fromLatin1(l.Tag)});
        }
        QFile old(files.filePath("German-old.DAT"));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(CommaFile) == CommaFile.size());
    }

    void eachLocaleTookEffect_data() { AddLocaleRows(); }

    // The child ran in the locale asked for: its C library's decimal point
    // and Qt's language are the locale's. Otherwise the other tests would
    // prove nothing for it.
    void eachLocaleTookEffect() {
        QFETCH(int, index);
        const TLocale& l = Locales[index];
        const TChildRun& run = written[QString::fromLatin1(l.Tag)];
        QVERIFY2(run.Exit == 0, qPrintable(run.Errors + run.Lines.join('\n')));
        const QString report = Starting(run.Lines, QStringLiteral("locale")).value(0);
        QVERIFY2(report.startsWith(QStringLiteral("%1 decimal_point %2 qt ")
                                       .arg(QLatin1String(l.Lang), QLatin1String(l.DecimalPoint))),
                 qPrintable(QStringLiteral("%1: the child reported \"%2\"").arg(QLatin1String(l.Lang), report)));
        QVERIFY2(Starting(run.Lines, QStringLiteral("message")).isEmpty(), qPrintable(run.Lines.join('\n')));
    }

    void filesAreTheSameInEveryLocale_data() { AddLocaleRows(); }

    // The data files and the CSV files are the same bytes as C's.
    void filesAreTheSameInEveryLocale() {
        QFETCH(int, index);
        const TLocale& l = Locales[index];
        for (const char* kind : {"window.DAT", "window.csv", "table.DAT", "table.csv", "exact.csv"}) {
            const QByteArray bytes = ReadBytes(File(l.Tag, kind));
            QVERIFY2(!bytes.isEmpty(), kind);
            QVERIFY2(bytes == ReadBytes(File("C", kind)),
                     qPrintable(QStringLiteral("%1 %2:\n%3").arg(QLatin1String(l.Tag), QLatin1String(kind),
                                                                 QString::fromLatin1(bytes.left(200)))));
        }
        // A data file's numbers keep the fixed notation with a period.
        QVERIFY(ReadBytes(File(l.Tag, "table.DAT")).contains("\r\n 1.50000000000000E+0000, -2.50000000000000E-0003"));
    }

    void theWindowTakesTheSameNumbersInEveryLocale_data() { AddLocaleRows(); }

    // Values typed in the locale's notation give the same points; "1.000"
    // is never one where a period may separate thousands; the point list
    // shows a year as a year.
    void theWindowTakesTheSameNumbersInEveryLocale() {
        QFETCH(int, index);
        const TLocale& l = Locales[index];
        const TChildRun& run = written[QString::fromLatin1(l.Tag)];
        const QStringList points = Starting(run.Lines, QStringLiteral("point"));
        QCOMPARE(points.size(), 6);
        QCOMPARE(points, Starting(written[QStringLiteral("C")].Lines, QStringLiteral("point")));
        // The first click: X = 1990 + 4 / 4 = 1991, Y = 80 * 0.005 = 0.4.
        const QStringList first = points[0].split(QLatin1Char(' '));
        QCOMPARE(FromBits(first[0]), 1991.0);
        QVERIFY(std::abs(FromBits(first[1]) - 0.4) < 1e-15);
        const QString grouped = Starting(run.Lines, QStringLiteral("grouped")).value(0);
        if (QLatin1String(l.DecimalPoint) == QLatin1String(".")) {
            QCOMPARE(grouped, QStringLiteral("1"));
        } else {
            QVERIFY2(grouped == QStringLiteral("refused") || grouped == QStringLiteral("1000"), qPrintable(grouped));
        }
        QCOMPARE(Starting(run.Lines, QStringLiteral("list")).value(0), QStringLiteral("1991"));
    }

    void everyLocaleReadsEveryLocalesFiles_data() { AddLocaleRows(); }

    // A reader in each locale reads the data files of all locales, and one
    // with decimal commas that the old program wrote, to the same doubles.
    void everyLocaleReadsEveryLocalesFiles() {
        QFETCH(int, index);
        const TLocale& reader = Locales[index];
        QStringList args{QStringLiteral("read")};
        for (const TLocale& writer : Locales) {
            args << File(writer.Tag, "window.DAT") << File(writer.Tag, "table.DAT");
        }
        args << files.filePath("German-old.DAT");
        const TChildRun run = RunChild(reader, args);
        QCOMPARE(run.Exit, 0);
        const auto sets = ReadBack(run.Lines);

        // The window's points, rounded to the 15 digits of the data file.
        std::vector<ValuePair> clicked;
        for (const QString& line : Starting(written[QStringLiteral("C")].Lines, QStringLiteral("point"))) {
            const QStringList bits = line.split(QLatin1Char(' '));
            clicked.push_back({FromBits(bits[0]), FromBits(bits[1])});
        }
        QCOMPARE(clicked.size(), std::size_t(6));
        const std::vector<ValuePair> windowRead = sets.at(QStringLiteral("C-window.DAT"));
        QCOMPARE(windowRead.size(), clicked.size());
        for (std::size_t i = 0; i < clicked.size(); ++i) {
            QVERIFY(std::abs(windowRead[i].X - clicked[i].X) <= 1e-14 * std::abs(clicked[i].X));
            QVERIFY(std::abs(windowRead[i].Y - clicked[i].Y) <= 1e-14 * std::abs(clicked[i].Y));
        }
        for (const TLocale& writer : Locales) {
            const QString tag = QString::fromLatin1(writer.Tag);
            QVERIFY2(!sets.count(tag + "-window.DAT refused") && !sets.count(tag + "-table.DAT refused"),
                     qPrintable(run.Lines.join('\n')));
            QVERIFY2(Same(sets.at(tag + "-window.DAT"), windowRead), qPrintable(tag));
            QCOMPARE(SetNames(run.Lines, tag + "-window.DAT"), QStringList({"No Name", "second"}));
            QVERIFY2(Same(sets.at(tag + "-table.DAT"), TableValues), qPrintable(tag));
        }
        const std::vector<ValuePair> old = sets.at(QStringLiteral("German-old.DAT"));
        QVERIFY2(Same(old, {{0.0542005420054203, 1.0}, {-1234.56789012345, -0.75}}), qPrintable(run.Lines.join('\n')));
    }

    void csvFilesReadBackToTheSameDoubles_data() { AddLocaleRows(); }

    // The CSV files keep every digit: read in no locale, they give the
    // doubles of the points exactly.
    void csvFilesReadBackToTheSameDoubles() {
        QFETCH(int, index);
        const TLocale& l = Locales[index];
        std::vector<ValuePair> clicked;
        for (const QString& line : Starting(written[QString::fromLatin1(l.Tag)].Lines, QStringLiteral("point"))) {
            const QStringList bits = line.split(QLatin1Char(' '));
            clicked.push_back({FromBits(bits[0]), FromBits(bits[1])});
        }
        QVERIFY(Same(CsvNumbers(ReadBytes(File(l.Tag, "window.csv"))), clicked));
        const QList<QByteArray> rows = ReadBytes(File(l.Tag, "window.csv")).split('\n');
        QCOMPARE(rows.size(), 8);  // the heading, six points, nothing after the last line end
        QVERIFY(rows[4].startsWith("No Name,") && rows[5].startsWith("second,") && rows[6].startsWith("second,"));
        QVERIFY(Same(CsvNumbers(ReadBytes(File(l.Tag, "table.csv"))), TableValues));
        QVERIFY(Same(CsvNumbers(ReadBytes(File(l.Tag, "exact.csv"))), CsvOnlyValues));
    }
};

int main(int argc, char* argv[]) {
    if (argc > 1 && std::string(argv[1]) == "--child") {
        return RunChild(argc, argv);
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestLocales test;
    return QTest::qExec(&test, argc, argv);
}

#include "plotpick_locale_tests.moc"
