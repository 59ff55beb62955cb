// The main window driven as a user drives it: buttons clicked, the dialogs'
// choices made and values typed, message boxes and file dialogs answered by
// a script.
#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QtCharts/QChart>

#include <memory>

#include "../app/SessionFixture.h"
#include "FakePrompts.h"
#include "app/RunSeries.h"
#include "ui/FKavra.h"
#include "ui/FResults.h"

using namespace pkavra;
using namespace pkavra::test;
namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

template <class T = QWidget>
T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    if (!child) qFatal("no control named %s", name);
    return child;
}

void Press(QWidget& parent, const char* name) { QTest::mouseClick(Child<QAbstractButton>(parent, name), Qt::LeftButton); }

// In the site defaults dialog: pick the items with these captions, then OK.
FakePrompts::DialogScript PickSite(QStringList items) {
    return [items](QDialog& dialog) {
        for (const QString& item : items) {
            QRadioButton* found = nullptr;
            for (QRadioButton* b : dialog.findChildren<QRadioButton*>())
                if (b->text() == item) found = b;
            if (!found) qFatal("no item %s", qPrintable(item));
            QTest::mouseClick(found, Qt::LeftButton);
        }
        Press(dialog, "Btn_OK");
        return dialog.result();
    };
}

// In the erosion factor dialog: type a factor, then OK (or Cancel).
FakePrompts::DialogScript TypeFactor(QString text, const char* button = "BtnOK") {
    return [text, button](QDialog& dialog) {
        auto* box = Child<QLineEdit>(dialog, "SSE_AdjFac");
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        Press(dialog, button);
        return dialog.result();
    };
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFolder> program;
    std::unique_ptr<FakePrompts> prompts;
    std::unique_ptr<TMainForm> window;
    fs::path input;

    void Open(const fs::path& file) {
        prompts->OpenFiles.push_back(Q(file));
        Press(*window, "Btn_OpenInput");
    }
    QString Label(const char* name) { return Child<QLabel>(*window, name)->text(); }
    fs::path OutputTemp() const { return program->folder / "Data" / "OutputTemp.xlsx"; }

private slots:
    void init() {
        program = std::make_unique<ProgramFolder>();
        prompts = std::make_unique<FakePrompts>();
        window = std::make_unique<TMainForm>(*prompts, program->Files());
        input = program->ExampleInput();
    }
    void cleanup() {
        window.reset();
        prompts.reset();
        program.reset();
    }

    void runNeedsAnInputFile() {
        QCOMPARE(window->windowTitle(), QStringLiteral("KAVRA ver 5.0 (beta)"));
        QCOMPARE(Label("Lbl_FNameIn"), QStringLiteral("None"));
        Press(*window, "Btn_Run");
        Press(*window, "Btn_AdjErosion");
        QCOMPARE(prompts->Messages.size(), 2u);
        QCOMPARE(prompts->Messages[0].Kind, QStringLiteral("message"));
        QCOMPARE(prompts->Messages[0].Text, QStringLiteral("Open an Input File First"));
        QCOMPARE(prompts->Messages[1].Text, QStringLiteral("Open an Input File First"));
        QVERIFY(!fs::exists(program->folder / "Data"));
        QCOMPARE(window->Results().RunCount(), 0);
    }

    void runMakesOutputTempOnceAndRereadsAnEditedInput() {
        Open(input);
        QCOMPARE(Label("Lbl_FNameIn"), QStringLiteral("Input file is open"));
        QCOMPARE(Child<QLabel>(*window, "Lbl_FNameIn")->toolTip(), Q(input));
        QCOMPARE(prompts->FileFilters.value(0), QStringLiteral("Excel file (*.xlsx);;All files (*)"));
        Child<QSpinBox>(*window, "se_NYears")->setValue(5);
        Press(*window, "Btn_Run");
        QCOMPARE(prompts->LastText(), QStringLiteral("A new output file..Data/OutputTemp.xlsx has been created"));
        QCOMPARE(prompts->Messages.back().Kind, QStringLiteral("information"));
        QCOMPARE(Label("Lbl_FNameOut"), QStringLiteral("Output file is open"));
        QCOMPARE(CellOnDisk(OutputTemp(), "Growth", 9, 1).number(), 5.0);
        const CellArray yearFive = RangeOnDisk(OutputTemp(), "Growth", "A9:P9");

        // The user doubles the crop's growth in the spreadsheet program.
        const double base = RangeOnDisk(input, "Plants", "BaseNPP").number(1, 2);
        EditRangeOnDisk(input, "Plants", "BaseNPP", 1, 2, 2 * base);
        const std::size_t shown = prompts->Messages.size();
        Press(*window, "Btn_Run");
        QCOMPARE(prompts->Messages.size(), shown);  // no new copy of the template
        QCOMPARE(window->Session().Store().Periods[1].BaseNPP[1], static_cast<float>(2 * base));
        const CellArray yearFiveAgain = RangeOnDisk(OutputTemp(), "Growth", "A9:P9");
        bool changed = false;
        for (int c = 2; c <= 16; ++c)
            changed = changed || yearFive(1, c).displayText() != yearFiveAgain(1, c).displayText();
        QVERIFY2(changed, "the second run used the edited growth");
        QCOMPARE(window->Results().RunCount(), 2);
        QCOMPARE(window->Results().Chart(QStringLiteral("Standing biomass"))->series().size(),
                 2 * static_cast<int>(window->Results().Run(0).Chart("Standing biomass").Lines.size()));

        Open(input);
        QCOMPARE(prompts->LastText(), QStringLiteral("A file is already open"));
        Press(*window, "Btn_CloseInput");
        Press(*window, "Btn_CloseInput");
        QCOMPARE(Label("Lbl_FNameIn"), QStringLiteral("None"));
    }

    void resultsShowTheOutputTablesValues() {
        Open(input);
        Child<QSpinBox>(*window, "se_NYears")->setValue(12);
        Press(*window, "Btn_Run");
        QVERIFY(window->Results().isVisible());
        const RunSeries& run = window->Results().Run(0);
        const CellArray soilC = RangeOnDisk(OutputTemp(), "SoilC", "A6:Z18");
        // Year 0 to 12 of the farm's soil organic carbon, as the output sheet has them.
        const RunChart& chart = run.Chart("Soil organic carbon");
        QVERIFY(!chart.Lines.empty());
        bool found = false;
        for (int c = 2; c <= 26 && !found; ++c) {
            bool all = true;
            for (int r = 1; r <= 13 && all; ++r)
                all = !soilC(r, c).isEmpty() && chart.Lines.back().Values[r - 1].has_value() &&
                      *chart.Lines.back().Values[r - 1] == soilC.number(r, c);
            found = all;
        }
        QVERIFY2(found, "no column of SoilC holds the chart's values");
    }

    void defaultsCancelledChangeNothing() {
        Open(input);
        const std::string bytes = ReadBytes(input);
        const SiteChoice before = window->Session().Farm().GetSiteChoice();
        Press(*window, "Btn_Defaults");  // the script closes the dialog with Cancel
        QCOMPARE(window->Session().Farm().GetSiteChoice(), before);
        QCOMPARE(ReadBytes(input), bytes);

        prompts->Dialogs.push_back(PickSite({"Highland humid"}));
        prompts->Answers.push_back(false);  // Cancel on "Input file will be overwritten"
        Press(*window, "Btn_Defaults");
        QCOMPARE(prompts->LastText(), QStringLiteral("Input file will be overwritten"));
        QCOMPARE(prompts->Messages.back().Kind, QStringLiteral("warning"));
        QCOMPARE(window->Session().Farm().GetSiteChoice().Climate, 4);
        QCOMPARE(ReadBytes(input), bytes);
    }

    void defaultsKeepWhatWasEditedOutside() {
        Open(input);
        EditOnDisk(input, "LandUse", 60, 10, "edited outside");
        prompts->Dialogs.push_back(PickSite({"Temperate", "Steep", "Poor", "Mafic", "Clayey", "Alkaline", "High"}));
        prompts->Answers.push_back(true);
        Press(*window, "Btn_Defaults");
        QCOMPARE(window->Session().Farm().GetSiteChoice(), (SiteChoice{7, 4, 2, 2, 2, 4, 2}));
        QCOMPARE(CellOnDisk(input, "LandUse", 60, 10).text(), std::string("edited outside"));
        QCOMPARE(RangeOnDisk(input, "Info", "InfoEnv").text(1, 1), std::string("Temperate"));
    }

    void defaultsWithoutAnInputMakeInputTemp() {
        prompts->Dialogs.push_back(PickSite({}));
        Press(*window, "Btn_Defaults");
        QCOMPARE(prompts->LastText(), QStringLiteral("A new input file..Data/InputTemp.xlsx has been created"));
        QCOMPARE(Label("Lbl_FNameIn"), QStringLiteral("Input file is open"));
        QVERIFY(fs::exists(program->folder / "Data" / "InputTemp.xlsx"));
    }

    void erosionFactorIsWrittenOnOkOnly() {
        Open(input);
        const double before = CellOnDisk(input, "Soil", 26, 3).number();
        prompts->Dialogs.push_back(TypeFactor(QStringLiteral("2.5"), "BtnCancel"));
        Press(*window, "Btn_AdjErosion");
        QCOMPARE(CellOnDisk(input, "Soil", 26, 3).number(), before);

        prompts->Dialogs.push_back(TypeFactor(QStringLiteral("1.5")));
        Press(*window, "Btn_AdjErosion");
        QCOMPARE(CellOnDisk(input, "Soil", 26, 3).number(), 1.5);
        QCOMPARE(window->Session().Store().ErosionPars.ErAdjust[3], 1.5f);
        QVERIFY(!fs::exists(OutputTemp()));  // nothing goes into an output workbook
    }

    void aVanishedOutputKeepsTheResults() {
        Open(input);
        fs::create_directory(program->dir / "away");
        const fs::path out = program->dir / "away" / "out.xlsx";
        fs::copy_file(program->folder / "Output Template.xlsx", out);
        prompts->OpenFiles.push_back(Q(out));
        Press(*window, "Btn_OpenOutput");
        QCOMPARE(Label("Lbl_FNameOut"), QStringLiteral("Output file is open"));
        fs::remove_all(program->dir / "away");

        const fs::path elsewhere = program->dir / "elsewhere.xlsx";
        prompts->Answers.push_back(true);
        prompts->SaveFiles.push_back(Q(elsewhere));
        Child<QSpinBox>(*window, "se_NYears")->setValue(4);
        Press(*window, "Btn_Run");
        QCOMPARE(prompts->Messages.back().Kind, QStringLiteral("question"));
        QVERIFY(prompts->LastText().contains(QStringLiteral("out.xlsx")));
        QCOMPARE(CellOnDisk(elsewhere, "Growth", 8, 1).number(), 4.0);
        QCOMPARE(Child<QLabel>(*window, "Lbl_FNameOut")->toolTip(), Q(elsewhere));
    }

    void failuresAreReportedAndLoseNothing() {
        // A workbook that cannot be opened says why; the side stays closed.
        const fs::path xls = program->dir / "old.xls";
        WriteBytes(xls, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
        Open(xls);
        QCOMPARE(prompts->Messages.back().Kind, QStringLiteral("error"));
        QVERIFY(prompts->LastText().contains(QStringLiteral("old.xls")));
        QCOMPARE(Label("Lbl_FNameIn"), QStringLiteral("None"));

        // Parameters that cannot be run: one line per problem, nothing written.
        EditRangeOnDisk(input, "LandUse", "OrgAds", 2, 1, 0.0);
        Open(input);
        Press(*window, "Btn_Run");
        QCOMPARE(prompts->Messages.back().Kind, QStringLiteral("error"));
        QVERIFY(prompts->LastText().contains(QStringLiteral("range \"OrgAds\", cell C63: 0 is outside")));
        QVERIFY(!fs::exists(OutputTemp()));

        // A missing template: the run's results stay in the results window.
        EditRangeOnDisk(input, "LandUse", "OrgAds", 2, 1, 10.0);
        fs::remove(program->folder / "Output Template.xlsx");
        Press(*window, "Btn_Run");
        QVERIFY(prompts->LastText().contains(QStringLiteral("Output Template.xlsx")));
        QCOMPARE(window->Results().RunCount(), 1);
        QCOMPARE(Label("Lbl_FNameOut"), QStringLiteral("None"));
    }

    void helpOpensThePageBesideTheProgram() {
        Press(*window, "Btn_Help");
        QCOMPARE(prompts->Messages.back().Kind, QStringLiteral("error"));
        WriteBytes(program->folder / "index.htm", "<html></html>");
        Press(*window, "Btn_Help");
        QCOMPARE(prompts->OpenedUrls.size(), 1u);
        QCOMPARE(prompts->OpenedUrls[0], QUrl::fromLocalFile(Q(program->folder / "index.htm")));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_tests.moc"
