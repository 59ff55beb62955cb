// The main window driven as a user drives it: buttons clicked, the dialogs'
// choices made and values typed, message boxes and file dialogs answered by
// a script.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QtCharts/QChart>

#include <algorithm>
#include <memory>

#include "../app/SessionFixture.h"
#include "FakePrompts.h"
#include "WidgetDriving.h"
#include "TestSettings.h"
#include "app/RunSeries.h"
#include "ui/FKavra.h"
#include "ui/FResults.h"

using namespace pkavra;
using namespace pkavra::test;
namespace fs = std::filesystem;

namespace {


// Shows the window and makes it the active one, so that the focus, Tab and
// the Alt keys go where a user's would.
bool ShowActive(QWidget& window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// The control that has the focus, named as the window names it (a spin
// box's inner edit by its box).
QString FocusName() {
    QWidget* w = QApplication::focusWidget();
    if (w == nullptr) return QStringLiteral("(none)");
    if (qobject_cast<QAbstractSpinBox*>(w->parentWidget())) w = w->parentWidget();
    return w->objectName();
}

// The actions of a recent-files button's menu as the user sees it.
QStringList RecentEntries(QToolButton& button) {
    QMenu* menu = button.menu();
    emit menu->aboutToShow();
    QStringList entries;
    for (QAction* a : menu->actions()) entries << a->text();
    return entries;
}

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

    TemporarySettings settings;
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
        settings.Clear();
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

    // The years run are the years the box shows, whatever was typed; a box
    // that shows no number of years runs nothing and says why.
    void yearsRunAreTheYearsShown_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("leave");  // "tab" (then click Run), "click" (on Run), "alt" (Alt+R)
        QTest::addColumn<int>("years");      // 0: nothing runs
        QTest::newRow("12, tab") << "12" << "tab" << 12;
        QTest::newRow("12, Alt+R") << "12" << "alt" << 12;
        QTest::newRow("100") << "100" << "click" << 100;
        QTest::newRow("150, tab") << "150" << "tab" << 0;
        QTest::newRow("150, click") << "150" << "click" << 0;
        QTest::newRow("150, Alt+R") << "150" << "alt" << 0;
        QTest::newRow("0, click") << "0" << "click" << 0;
        QTest::newRow("0, Alt+R") << "0" << "alt" << 0;
        QTest::newRow("emptied, click") << "" << "click" << 0;
    }
    void yearsRunAreTheYearsShown() {
        QFETCH(QString, typed);
        QFETCH(QString, leave);
        QFETCH(int, years);
        QVERIFY(ShowActive(*window));
        Open(input);
        const std::size_t shownBefore = prompts->Messages.size();
        auto* box = Child<QSpinBox>(*window, "se_NYears");
        QCOMPARE(box->value(), 30);
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, typed);
        QCOMPARE(box->text(), typed);  // nothing typed is dropped
        if (leave == QLatin1String("tab")) {
            QTest::keyClick(box, Qt::Key_Tab);
            QCOMPARE(box->text(), typed);  // nor swapped for another number on leaving
            Press(*window, "Btn_Run");
        } else if (leave == QLatin1String("click")) {
            Press(*window, "Btn_Run");
        } else {
            // A mnemonic clicks its button after a short animation.
            QTest::keyClick(window.get(), Qt::Key_R, Qt::AltModifier);
            QTRY_VERIFY(window->Results().RunCount() > 0 || prompts->Messages.size() > shownBefore);
        }
        if (years > 0) {
            QCOMPARE(window->Results().RunCount(), 1);
            QCOMPARE(CellOnDisk(OutputTemp(), "Growth", 4 + years, 1).number(), static_cast<double>(years));
            QVERIFY(CellOnDisk(OutputTemp(), "Growth", 5 + years, 1).isEmpty());
            QCOMPARE(box->value(), years);
        } else {
            QCOMPARE(window->Results().RunCount(), 0);
            QVERIFY(!fs::exists(OutputTemp()));
            QCOMPARE(prompts->Messages.size(), shownBefore + 1);
            QCOMPARE(prompts->Messages.back().Kind, QStringLiteral("error"));
            QVERIFY2(prompts->LastText().contains(QStringLiteral("from 1 to 100")), qPrintable(prompts->LastText()));
            if (!typed.isEmpty()) QVERIFY(prompts->LastText().contains(QLatin1Char('"') + typed + QLatin1Char('"')));
            QCOMPARE(box->text(), typed);
            QCOMPARE(FocusName(), QStringLiteral("se_NYears"));  // back in the box to put it right
        }
    }

    // The second click of a double click arrives while the first click's
    // run is under way: it finds Run disabled and is dropped.
    void aDoubleClickRunsOnce() {
        QVERIFY(ShowActive(*window));
        Open(input);
        Child<QSpinBox>(*window, "se_NYears")->setValue(3);
        auto* run = Child<QPushButton>(*window, "Btn_Run");
        std::vector<bool> runEnabledDuringRun;
        prompts->OnMessage = [&](const FakePrompts::Shown&) { runEnabledDuringRun.push_back(run->isEnabled()); };
        // The second click waits in the queue until the first one's run ends.
        const QPointF at = run->rect().center();
        QCoreApplication::postEvent(run, new QMouseEvent(QEvent::MouseButtonPress, at, run->mapToGlobal(at),
                                                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(run, new QMouseEvent(QEvent::MouseButtonRelease, at, run->mapToGlobal(at),
                                                         Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        QTest::mouseClick(run, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(window->Results().RunCount(), 1);
        QCOMPARE(runEnabledDuringRun, std::vector<bool>{false});  // "A new output file.." during the run
        QVERIFY(run->isEnabled());
        // A later click runs again.
        QTest::mouseClick(run, Qt::LeftButton);
        QCOMPARE(window->Results().RunCount(), 2);
    }

    // Closing the main window ends the program: the results window does not
    // stay behind without a way back.
    void closingTheMainWindowClosesTheResults() {
        QVERIFY(ShowActive(*window));
        Open(input);
        Child<QSpinBox>(*window, "se_NYears")->setValue(2);
        Press(*window, "Btn_Run");
        QVERIFY(window->Results().isVisible());
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        QVERIFY(!window->Results().isVisible());
        for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    }

    // With no program to show a file, the user is told which file, in full,
    // and what kind of program would show it.
    void sayWhenNoProgramOpensAFile() {
        prompts->UrlOpens = false;
        WriteBytes(program->folder / "index.htm", "<html></html>");
        Press(*window, "Btn_Help");
        const QString page = Q(fs::absolute(program->folder / "index.htm"));
        QCOMPARE(prompts->Messages.back().Kind, QStringLiteral("error"));
        QVERIFY2(prompts->LastText().contains(page), qPrintable(prompts->LastText()));
        QVERIFY(prompts->LastText().contains(QStringLiteral("web browser")));

        Open(input);
        Child<QSpinBox>(*window, "se_NYears")->setValue(2);
        Press(*window, "Btn_Run");
        const struct {
            const char* Button;
            fs::path File;
        } sides[] = {{"Btn_ShowInput", input}, {"Btn_ShowOutput", OutputTemp()}};
        for (const auto& side : sides) {
            const std::size_t shown = prompts->Messages.size();
            Press(*window, side.Button);
            QCOMPARE(prompts->Messages.size(), shown + 1);
            QCOMPARE(prompts->Messages.back().Kind, QStringLiteral("error"));
            QVERIFY2(prompts->LastText().contains(Q(fs::absolute(side.File))), qPrintable(prompts->LastText()));
            QVERIFY(prompts->LastText().contains(QStringLiteral("spreadsheet program")));
            QCOMPARE(prompts->OpenedUrls.back(), QUrl::fromLocalFile(Q(fs::absolute(side.File))));
        }
    }

    // Tab goes through the controls in the order they are read: row by row
    // from the top, left to right in a row.
    void tabOrderFollowsTheLayout() {
        QVERIFY(ShowActive(*window));
        Open(input);  // both sides open: every control enabled
        const fs::path out = program->dir / "out.xlsx";
        fs::copy_file(program->folder / "Output Template.xlsx", out);
        prompts->OpenFiles.push_back(Q(out));
        Press(*window, "Btn_OpenOutput");

        // Every control Tab can reach, ordered by where it is drawn.
        struct Place {
            QString Name;
            QPoint Centre;
        };
        std::vector<Place> places;
        for (QWidget* w : window->centralWidget()->findChildren<QWidget*>()) {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && !w->objectName().isEmpty() &&
                !qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
                places.push_back({w->objectName(), w->mapTo(window.get(), w->rect().center())});
        }
        const int rowTolerance = Child<QPushButton>(*window, "Btn_Run")->height() / 2;
        std::sort(places.begin(), places.end(), [&](const Place& a, const Place& b) {
            if (std::abs(a.Centre.y() - b.Centre.y()) > rowTolerance) return a.Centre.y() < b.Centre.y();
            return a.Centre.x() < b.Centre.x();
        });
        QStringList expected;
        for (const Place& p : places) expected << p.Name;
        QVERIFY2(expected.size() == 14, qPrintable(expected.join(QLatin1Char(' '))));

        Child<QWidget>(*window, expected.front().toLatin1().constData())->setFocus();
        QStringList visited;
        for (int i = 0; i < expected.size(); ++i) {
            visited << FocusName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(visited, expected);
        QCOMPARE(FocusName(), expected.front());  // and round again
    }

    // Each button of the main window answers Alt and a letter of its
    // caption; the captions keep their words, and no two share a letter.
    void buttonsHaveMnemonics() {
        QVERIFY(ShowActive(*window));
        Open(input);
        const fs::path out = program->dir / "out.xlsx";
        fs::copy_file(program->folder / "Output Template.xlsx", out);
        prompts->OpenFiles.push_back(Q(out));
        Press(*window, "Btn_OpenOutput");
        const struct {
            const char* Name;
            const char* Caption;
        } buttons[] = {{"Btn_Run", "Run"},
                       {"Btn_OpenInput", "Open Input File"},
                       {"Btn_OpenOutput", "Open Output File"},
                       {"Btn_ShowInput", "Open in spreadsheet"},
                       {"Btn_ShowOutput", "Open in spreadsheet"},
                       {"Btn_Defaults", "Set Defaults"},
                       {"Btn_AdjErosion", "Adjust Erosion"},
                       {"Btn_Results", "Results"},
                       {"Btn_Help", "Help"},
                       {"Btn_CloseInput", "Close Input File"},  // last: they close the sides
                       {"Btn_CloseOutput", "Close Output File"}};
        QList<QKeySequence> taken;
        for (const auto& b : buttons) {
            auto* button = Child<QAbstractButton>(*window, b.Name);
            QString caption = button->text();
            caption.remove(QLatin1Char('&'));
            QCOMPARE(caption, QString::fromLatin1(b.Caption));
            const QKeySequence key = QKeySequence::mnemonic(button->text());
            QVERIFY2(!key.isEmpty(), b.Name);
            QVERIFY2(!taken.contains(key), b.Name);
            taken << key;
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            QTest::keySequence(window.get(), key);
            QTRY_COMPARE(clicked.count(), 1);  // after the click's short animation
            window->activateWindow();  // the results window may have come to the front
            QVERIFY(QTest::qWaitForWindowActive(window.get()));
        }
        // The label "years" takes the focus into the box beside it.
        const QKeySequence years = QKeySequence::mnemonic(Child<QLabel>(*window, "Lbl_NYears")->text());
        QVERIFY(!years.isEmpty() && !taken.contains(years));
        QTest::keySequence(window.get(), years);
        QCOMPARE(FocusName(), QStringLiteral("se_NYears"));
    }

    // However small the user makes the window, every caption stays whole.
    void captionsAreNeverClipped() {
        QVERIFY(ShowActive(*window));
        Open(input);  // the longest side label
        window->resize(1, 1);
        QTest::qWait(50);
        QVERIFY(window->width() >= 433 && window->height() >= 158);
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            if (b->text().isEmpty()) continue;
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->objectName()));
            QVERIFY2(b->height() >= b->sizeHint().height(), qPrintable(b->objectName()));
        }
        for (const char* name : {"Lbl_NYears", "Lbl_FNameIn", "Lbl_FNameOut"}) {
            auto* label = Child<QLabel>(*window, name);
            QVERIFY2(label->width() >= label->sizeHint().width(), name);
        }
        auto* box = Child<QSpinBox>(*window, "se_NYears");
        QVERIFY(box->width() >= box->sizeHint().width());
    }

    // The workbooks opened last are a click away, newest first, also after
    // the program was started anew; one that is gone is dropped.
    void recentWorkbooksAreRemembered() {
        auto* recentIn = Child<QToolButton>(*window, "Btn_RecentInput");
        QVERIFY(!recentIn->isEnabled());  // nothing opened yet
        const fs::path first = input;
        const fs::path second = program->ExampleInput("second.xlsx");
        const fs::path third = program->ExampleInput("third.xlsx");
        for (const fs::path& file : {first, second, third}) {
            Open(file);
            Press(*window, "Btn_CloseInput");
        }
        const fs::path out = program->dir / "out.xlsx";
        fs::copy_file(program->folder / "Output Template.xlsx", out);
        prompts->OpenFiles.push_back(Q(out));
        Press(*window, "Btn_OpenOutput");
        QVERIFY(recentIn->isEnabled());
        const auto entries = [](QToolButton& button) {
            QStringList files;
            for (QString e : RecentEntries(button)) files << e.section(QStringLiteral("  "), 1);
            return files;
        };
        QCOMPARE(entries(*recentIn), (QStringList{Q(third), Q(second), Q(first)}));
        QCOMPARE(entries(*Child<QToolButton>(*window, "Btn_RecentOutput")), QStringList{Q(out)});

        // The program started anew: the lists are still there, and an entry
        // opens its workbook as "Open Input File" would.
        window.reset();
        window = std::make_unique<TMainForm>(*prompts, program->Files());
        recentIn = Child<QToolButton>(*window, "Btn_RecentInput");
        fs::remove(third);
        QCOMPARE(entries(*recentIn), (QStringList{Q(second), Q(first)}));
        recentIn->menu()->actions().at(1)->trigger();
        QCOMPARE(Label("Lbl_FNameIn"), QStringLiteral("Input file is open"));
        QCOMPARE(Child<QLabel>(*window, "Lbl_FNameIn")->toolTip(), Q(first));
        QCOMPARE(entries(*recentIn), (QStringList{Q(first), Q(second)}));
        // An entry while a workbook is open says so, as the open button does.
        recentIn->menu()->actions().at(1)->trigger();
        QCOMPARE(prompts->LastText(), QStringLiteral("A file is already open"));
        QCOMPARE(Child<QLabel>(*window, "Lbl_FNameIn")->toolTip(), Q(first));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_tests.moc"
