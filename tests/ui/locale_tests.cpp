// The main window under a real process locale, as a user in that language
// runs it: LANG and LC_ALL name the locale, the C library and Qt both take
// it (QApplication sets the C library's locale from the environment), and a
// typed factor or number of years must mean the same in every language.
//
// Run by CTest once per locale with
//   PKAVRA_TEST_LOCALE   the locale's name, as in LC_ALL (C, en_US.UTF-8, de_DE.UTF-8)
//   PKAVRA_TEST_DECIMAL  its decimal point ("." or ",")
// A locale that this machine does not have cannot be tested: the program
// then says so and exits with 77, which CTest shows as a skipped test.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../app/SessionFixture.h"
#include "FakePrompts.h"
#include "WidgetDriving.h"
#include "TestSettings.h"
#include "ui/FKavra.h"

using namespace pkavra;
using namespace pkavra::test;
namespace fs = std::filesystem;

namespace {

constexpr int kSkipped = 77;

QString Env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }


void TypeInto(QWidget& box, const QString& text) {
    box.setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(&box)) line->selectAll();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(&box)) spin->selectAll();
    QTest::keyClicks(&box, text);
}

}  // namespace

class LocaleTests : public QObject {
    Q_OBJECT

    QString decimal = Env("PKAVRA_TEST_DECIMAL");
    TemporarySettings settings;
    std::unique_ptr<ProgramFolder> program;
    std::unique_ptr<FakePrompts> prompts;
    std::unique_ptr<TMainForm> window;
    fs::path input;

    bool CommaIsDecimal() const { return decimal == QLatin1String(","); }

private slots:
    void init() {
        program = std::make_unique<ProgramFolder>();
        prompts = std::make_unique<FakePrompts>();
        window = std::make_unique<TMainForm>(*prompts, program->Files());
        input = program->ExampleInput();
        prompts->OpenFiles.push_back(QString::fromStdString(input.string()));
        Press(*window, "Btn_OpenInput");
        QCOMPARE(Child<QLabel>(*window, "Lbl_FNameIn")->text(), QStringLiteral("Input file is open"));
    }
    void cleanup() {
        window.reset();
        prompts.reset();
        program.reset();
    }

    // A factor typed into "Adjust Erosion" reaches cell C26 of "Soil" as
    // the number meant, or the workbook keeps its factor when the text could
    // mean two numbers in this language.
    void typedFactorReachesTheWorkbook_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored");  // 0: refused, the workbook's factor stays
        const bool comma = CommaIsDecimal();
        QTest::newRow("1,5") << "1,5" << 1.5;
        QTest::newRow("1.5") << "1.5" << 1.5;
        QTest::newRow("0,25") << "0,25" << 0.25;
        QTest::newRow("2") << "2" << 2.0;
        QTest::newRow("12,5") << "12,5" << 12.5;
        // Where the decimal point is ',', '.' groups thousands, and the
        // other way round.
        QTest::newRow("2,000") << "2,000" << (comma ? 2.0 : 0.0);
        QTest::newRow("2.000") << "2.000" << (comma ? 0.0 : 2.0);
    }
    void typedFactorReachesTheWorkbook() {
        QFETCH(QString, typed);
        QFETCH(double, stored);
        const double before = CellOnDisk(input, "Soil", 26, 3).number();
        QVERIFY(before != 2.0);  // a refused text must be told from a taken one
        QString shownAtStart;
        prompts->Dialogs.push_back([&](QDialog& dialog) {
            auto* box = Child<QLineEdit>(dialog, "SSE_AdjFac");
            shownAtStart = box->text();
            TypeInto(*box, typed);
            Press(dialog, "BtnOK");
            return dialog.result();
        });
        Press(*window, "Btn_AdjErosion");
        // The box writes the workbook's factor with this language's point.
        QCOMPARE(shownAtStart, QString::number(before, 'f', 2).replace(QLatin1Char('.'), decimal));
        const double expected = stored == 0.0 ? before : stored;
        QCOMPARE(CellOnDisk(input, "Soil", 26, 3).number(), expected);
        QCOMPARE(window->Session().Store().ErosionPars.ErAdjust[3], static_cast<float>(expected));
    }

    // The number of years typed is the number run.
    void typedYearsAreRun() {
        auto* years = Child<QSpinBox>(*window, "se_NYears");
        TypeInto(*years, QStringLiteral("12"));
        Press(*window, "Btn_Run");
        const fs::path out = program->folder / "Data" / "OutputTemp.xlsx";
        QCOMPARE(CellOnDisk(out, "Growth", 4 + 12, 1).number(), 12.0);
        QVERIFY(CellOnDisk(out, "Growth", 4 + 13, 1).isEmpty());
    }
};

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString wanted = Env("PKAVRA_TEST_LOCALE");
    const QString decimal = Env("PKAVRA_TEST_DECIMAL");
    const QString inC = QString::fromLocal8Bit(std::setlocale(LC_NUMERIC, nullptr));
    const QString cPoint = QString::fromLocal8Bit(std::localeconv()->decimal_point);
    const QString qtPoint = QLocale().decimalPoint();
    if (wanted.isEmpty() || decimal.isEmpty()) {
        std::fprintf(stderr, "pkavra_locale_tests: set PKAVRA_TEST_LOCALE and PKAVRA_TEST_DECIMAL\n");
        return 2;
    }
    if (inC != wanted) {
        std::printf("SKIPPED: the locale %s is not available here (the C library runs in %s; LOCPATH=%s). "
                    "Make it with localedef (Debian package \"locales\") to run these tests in it.\n",
                    qPrintable(wanted), qPrintable(inC), qPrintable(Env("LOCPATH")));
        return kSkipped;
    }
    if (cPoint != decimal || qtPoint != decimal) {
        std::fprintf(stderr, "pkavra_locale_tests: in %s the decimal point is '%s' for the C library and '%s' for Qt, "
                     "not '%s'\n", qPrintable(wanted), qPrintable(cPoint), qPrintable(qtPoint), qPrintable(decimal));
        return 1;
    }
    std::printf("Running in the process locale %s (decimal point '%s')\n", qPrintable(wanted), qPrintable(decimal));
    LocaleTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "locale_tests.moc"
