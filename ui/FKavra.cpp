/*
 * Builds the main window's controls, turns their clicks into calls on the FarmSession and shows
 * the outcome in labels, message boxes and the results window. Reading, checking, running and
 * storing go through Guarded, which turns an exception into a message and a false result, so the
 * handlers chain steps with && or return early. A run reads the input workbook, has doubtful
 * values confirmed, runs the years, adds the run to the results window and then writes the output.
 * ShowSides redraws labels, buttons and path line from the session, so it has to follow whatever
 * opens, closes or moves a side.
 */
#include "FKavra.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>

#include <exception>

#include "FDefault.h"
#include "FResults.h"
#include "Prompts.h"
#include "UAdjErosionFactor.h"
#include "UserSettings.h"
#include "YearsBox.h"
#include "app/RunSeries.h"

namespace pkavra {

namespace fs = std::filesystem;

namespace {

// Qt splits the filters of a file dialog at ";;" and takes the patterns from the parentheses, so
// the wording may change but these marks may not.
const QString kFilter = QStringLiteral("Excel file (*.xlsx);;All files (*)");

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }
// The way back from Q: the recent lists hold a path as Q gives it, and it is opened again through
// PathOf, so the two have to stay each other's inverse.
fs::path PathOf(const QString& text) { return fs::path(text.toStdString()); }

// The hourglass while a command works; the normal cursor however it ends.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so each setOverrideCursor needs its own
    // restoreOverrideCursor. That lets these objects nest; a copy would restore once too often,
    // which is why copying is deleted.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// While a run works its commands are off. The window answers no clicks
// then, so the clicks that come meanwhile (the second click of a double
// click) wait in the queue; they are let through to the disabled commands,
// which drop them, before the commands come back on. The focus goes back
// where it was.
class CommandsOff {
public:
    // The focus widget is noted in the initialiser list, before setEnabled(false), because Qt
    // takes the focus away from a widget that is disabled. repaint() draws the greyed commands at
    // once; update() would wait for the event loop, which the run keeps busy.
    explicit CommandsOff(QWidget& Commands) : commands_(Commands), focus_(QApplication::focusWidget()) {
        commands_.setEnabled(false);
        commands_.repaint();
    }
    ~CommandsOff() {
        QCoreApplication::processEvents();
        commands_.setEnabled(true);
        // A QPointer turns null when its widget is deleted, so one that went away during the run
        // is left alone. The focus can go back only after setEnabled(true), as a disabled widget
        // does not take it.
        if (focus_ != nullptr) focus_->setFocus();
    }
    CommandsOff(const CommandsOff&) = delete;
    CommandsOff& operator=(const CommandsOff&) = delete;

private:
    QWidget& commands_;
    QPointer<QWidget> focus_;
};

// "Data/OutputTemp.xlsx": the new file's place as the messages name it.
QString InData(const fs::path& file) { return QStringLiteral("Data/") + Q(file.filename()); }

}  // namespace

// The lambda captures this and reaches the session at each call, so the erosion form works on the
// session's state at that moment. Members are built in the order the class declares them, and
// Session_ stands before ErosionForm there; keep it so. ShowSides comes after BuildControls
// because it writes to the labels and buttons made there.
TMainForm::TMainForm(TPrompts& Prompts, ProgramFiles Files, QWidget* Parent)
    : QMainWindow(Parent),
      Prompts(Prompts),
      Session_(std::make_unique<FarmSession>(std::move(Files))),
      ErosionForm(std::make_unique<TFrmAdjFac>(
          Prompts, [this](float Factor) { return Session_->ErosionFor(Factor); }, this)),
      Results_(std::make_unique<TResultsForm>(Prompts)) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("KAVRA ver 5.0 (beta)"));
    BuildControls();
    ShowSides();
}

// Defined here because the unique_ptr members need the complete TFrmAdjFac and TResultsForm to
// delete them, and the header only declares those classes.
TMainForm::~TMainForm() = default;  // every write was saved when it was made

// Widgets come first, then the layout, then the tab order and the minimum sizes, as the later
// steps measure or link finished widgets. The widgets belong to their Qt parents, which delete
// them; the member pointers just refer to them. The helpers below take the member by reference and
// fill it in, so a member is null until its line has run.
void TMainForm::BuildControls() {
    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    auto button = [&](QPushButton*& field, const char* name, const char* caption, void (TMainForm::*handler)()) {
        field = new QPushButton(QString::fromUtf8(caption), central);
        field->setObjectName(QString::fromLatin1(name));
        connect(field, &QPushButton::clicked, this, handler);
    };
    auto label = [&](QLabel*& field, const char* name, const char* caption) {
        field = new QLabel(QString::fromUtf8(caption), central);
        field->setObjectName(QString::fromLatin1(name));
    };
    // A small arrow beside an open button lists the side's recent workbooks.
    auto recent = [&](QToolButton*& field, const char* name, const char* tip, const QString& list,
                      void (TMainForm::*open)(const fs::path&)) {
        field = new QToolButton(central);
        field->setObjectName(QString::fromLatin1(name));
        field->setArrowType(Qt::DownArrow);
        field->setPopupMode(QToolButton::InstantPopup);
        field->setToolTip(QString::fromUtf8(tip));
        field->setAccessibleName(QString::fromUtf8(tip));
        auto* menu = new QMenu(field);
        field->setMenu(menu);
        // The menu is filled when it is about to open and not here, so it shows the list as it is
        // then. The list's name and the open method are captured by value, since they are needed
        // long after this helper has returned.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, list, open] { FillRecentMenu(*menu, list, open); });
    };
    // Every button has a mnemonic (Alt and the underlined letter).
    button(Btn_Run, "Btn_Run", "&Run", &TMainForm::Btn_RunClick);
    se_NYears = new TYearsBox(central);
    se_NYears->setObjectName(QStringLiteral("se_NYears"));
    // YearsToRun quotes these limits through minimum() and maximum(), so its error message follows
    // a change made here.
    se_NYears->setRange(1, MaxYears);
    se_NYears->setValue(30);
    label(Lbl_NYears, "Lbl_NYears", "&years");
    // A label takes no focus itself; with a buddy, the mnemonic of "&years" moves the focus to the
    // box.
    Lbl_NYears->setBuddy(se_NYears);
    button(Btn_OpenInput, "Btn_OpenInput", "Open &Input File", &TMainForm::Btn_OpenInputClick);
    recent(Btn_RecentInput, "Btn_RecentInput", "Recent input files", kRecentInputs, &TMainForm::OpenRecentInput);
    button(Btn_CloseInput, "Btn_CloseInput", "Close I&nput File", &TMainForm::Btn_CloseInputClick);
    label(Lbl_FNameIn, "Lbl_FNameIn", "None");
    button(Btn_ShowInput, "Btn_ShowInput", "Open in &spreadsheet", &TMainForm::Btn_ShowInputClick);
    button(Btn_OpenOutput, "Btn_OpenOutput", "&Open Output File", &TMainForm::Btn_OpenOutputClick);
    recent(Btn_RecentOutput, "Btn_RecentOutput", "Recent output files", kRecentOutputs, &TMainForm::OpenRecentOutput);
    button(Btn_CloseOutput, "Btn_CloseOutput", "Close Ou&tput File", &TMainForm::Btn_CloseOutputClick);
    label(Lbl_FNameOut, "Lbl_FNameOut", "None");
    button(Btn_ShowOutput, "Btn_ShowOutput", "Open in s&preadsheet", &TMainForm::Btn_ShowOutputClick);
    button(Btn_Defaults, "Btn_Defaults", "Set &Defaults", &TMainForm::Btn_DefaultsClick);
    button(Btn_AdjErosion, "Btn_AdjErosion", "Adjust &Erosion", &TMainForm::Btn_AdjErosionClick);
    button(Btn_Results, "Btn_Results", "Res&ults", &TMainForm::Btn_ResultsClick);
    button(Btn_Help, "Btn_Help", "&Help", &TMainForm::Btn_HelpClick);

    grid->addWidget(Btn_Run, 0, 0);
    auto* years = new QHBoxLayout;
    years->addWidget(se_NYears);
    years->addWidget(Lbl_NYears);
    years->addStretch();
    grid->addLayout(years, 0, 1);
    grid->addWidget(Btn_Defaults, 0, 2);
    grid->addWidget(Btn_AdjErosion, 0, 3);
    const auto withRecent = [](QPushButton* open, QToolButton* recentFiles) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(2);
        pair->addWidget(open, 1);
        pair->addWidget(recentFiles);
        return pair;
    };
    grid->addLayout(withRecent(Btn_OpenInput, Btn_RecentInput), 1, 0);
    grid->addWidget(Btn_CloseInput, 1, 1);
    grid->addWidget(Lbl_FNameIn, 1, 2);
    grid->addWidget(Btn_ShowInput, 1, 3);
    grid->addLayout(withRecent(Btn_OpenOutput, Btn_RecentOutput), 2, 0);
    grid->addWidget(Btn_CloseOutput, 2, 1);
    grid->addWidget(Lbl_FNameOut, 2, 2);
    grid->addWidget(Btn_ShowOutput, 2, 3);
    grid->addWidget(Btn_Results, 3, 2);
    grid->addWidget(Btn_Help, 3, 3);
    grid->setColumnStretch(2, 1);
    setCentralWidget(central);
    SetTabOrderAsLaidOut();

    // The side labels change their text; room for the longest keeps the
    // buttons beside them from being squeezed.
    for (QLabel* side : {Lbl_FNameIn, Lbl_FNameOut})
        side->setMinimumWidth(side->fontMetrics().horizontalAdvance(QStringLiteral("Output file is open")) + 8);

    // Long paths must not widen the window: the status line shows what fits.
    Lbl_Paths = new QLabel(this);
    Lbl_Paths->setObjectName(QStringLiteral("Lbl_Paths"));
    Lbl_Paths->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Lbl_Paths->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(Lbl_Paths, 1);
    // Never smaller than the controls need, so no caption is clipped.
    setMinimumSize(minimumSizeHint().expandedTo(QSize(433, 158)));
    // expandedTo takes the larger value in each direction: if the layout asks for 600 by 150, the
    // window opens at 600 by 170.
    resize(sizeHint().expandedTo(QSize(560, 170)));
}

// Tab goes through the controls as they are read: row by row, left to right.
void TMainForm::SetTabOrderAsLaidOut() {
    // Fourteen controls make thirteen links, each from a control to the one before it, which is
    // why the loop starts at 1. A new control has to be entered at its place here, or Tab reaches
    // it out of turn.
    QWidget* const order[] = {Btn_Run,        se_NYears,       Btn_Defaults,    Btn_AdjErosion, Btn_OpenInput,
                              Btn_RecentInput, Btn_CloseInput,  Btn_ShowInput,   Btn_OpenOutput, Btn_RecentOutput,
                              Btn_CloseOutput, Btn_ShowOutput,  Btn_Results,     Btn_Help};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Closing a shown results window also hides it, and its hideEvent then stores its geometry for the
// next start.
void TMainForm::closeEvent(QCloseEvent* Event) {
    // Nothing could bring this window back while the results window stayed
    // open, so closing it ends the program, as users expect of a main window.
    Results_->close();
    QMainWindow::closeEvent(Event);
}

// The labels say whether a side is open; the full paths are in their tool
// tips and the status line.
void TMainForm::ShowSides() {
    // Nothing is remembered here between calls, so calling this more often than needed does no
    // harm. The recent buttons follow their lists and not the sides: they stay enabled while a
    // file is open, and the open handlers then refuse. With both sides closed `paths` is empty,
    // which clears the status line and its tool tip.
    const WorkbookSide& in = Session_->Input();
    const WorkbookSide& out = Session_->Output();
    Lbl_FNameIn->setText(in.IsOpen() ? QStringLiteral("Input file is open") : QStringLiteral("None"));
    Lbl_FNameOut->setText(out.IsOpen() ? QStringLiteral("Output file is open") : QStringLiteral("None"));
    Lbl_FNameIn->setToolTip(in.IsOpen() ? Q(in.Path()) : QString());
    Lbl_FNameOut->setToolTip(out.IsOpen() ? Q(out.Path()) : QString());
    Btn_ShowInput->setEnabled(in.IsOpen());
    Btn_ShowOutput->setEnabled(out.IsOpen());
    Btn_RecentInput->setEnabled(!RecentFiles(kRecentInputs).isEmpty());
    Btn_RecentOutput->setEnabled(!RecentFiles(kRecentOutputs).isEmpty());
    QStringList paths;
    if (in.IsOpen()) paths << QStringLiteral("Input: ") + Q(in.Path());
    if (out.IsOpen()) paths << QStringLiteral("Output: ") + Q(out.Path());
    Lbl_Paths->setText(paths.join(QStringLiteral("    ")));
    Lbl_Paths->setToolTip(paths.join(QStringLiteral("\n")));
}

// The handler for InputNotWritable stands first, because a general handler ahead of it would also
// take what derives from std::exception. When the user picks another file, the whole Command runs
// again from its start, so a command passed in here must bear being repeated after that failure.
// The retry goes through Guarded itself, so trouble with the new file is handled in the same way.
// Declining or cancelling gives false without a further message.
bool TMainForm::Guarded(const std::function<void()>& Command) {
    try {
        Command();
        return true;
    } catch (const InputNotWritable& e) {
        // Nothing was changed: offer another file for the input workbook, and write there.
        ShowSides();
        const bool elsewhere = Prompts.Question(
            this, Q(std::string(e.what())) + QStringLiteral("\n\nSave the input file under another name and write there?"));
        const QString file = elsewhere ? Prompts.SaveFileName(this, QStringLiteral("Save Input File As"), kFilter) : QString();
        if (file.isEmpty()) return false;
        // The references stay valid, as the nested call returns before this handler does.
        // ShowSides stands between the move and the retry so that the labels name the new file
        // even if Command fails again.
        return Guarded([&] {
            Session_->MoveInputTo(PathOf(file));
            ShowSides();
            Command();
        });
    } catch (const std::exception& e) {
        ShowSides();
        Prompts.Error(this, QString::fromStdString(e.what()));
    }
    return false;
}

// --- the workbook sides ------------------------------------------------------------

bool TMainForm::OpenXLInFile(const fs::path& Path) {
    const bool ok = Guarded([&] { Session_->OpenInputFile(Path); });
    // A path enters the recent list only after it was opened. This comes before ShowSides, which
    // enables the recent button once its list has an entry.
    if (ok) AddRecentFile(kRecentInputs, Q(Path));
    ShowSides();
    return ok;
}

bool TMainForm::OpenXLOutFile(const fs::path& Path) {
    const bool ok = Guarded([&] { Session_->OpenOutput(Path); });
    if (ok) AddRecentFile(kRecentOutputs, Q(Path));
    ShowSides();
    return ok;
}

void TMainForm::OpenRecentInput(const fs::path& Path) {
    if (Session_->Input().IsOpen()) {
        Prompts.Information(this, QStringLiteral("A file is already open"));
        return;
    }
    // An input workbook is read as soon as it is open, which an output workbook is not.
    // Btn_RunClick and Btn_AdjErosionClick read it again before they run.
    if (OpenXLInFile(Path)) ReadInput();
}

void TMainForm::OpenRecentOutput(const fs::path& Path) {
    if (Session_->Output().IsOpen()) {
        Prompts.Information(this, QStringLiteral("A file is already open"));
        return;
    }
    OpenXLOutFile(Path);
}

// The list as it stands when the menu opens: a workbook that is no longer
// there is dropped from it.
void TMainForm::FillRecentMenu(QMenu& Menu, const QString& List, void (TMainForm::*Open)(const fs::path&)) {
    // `number` counts just the files that are still there: of three with the second one gone, the
    // menu shows 1 and 2. If it is still 0 after the loop, a disabled entry says so instead of an
    // empty menu.
    Menu.clear();
    int number = 0;
    for (const QString& file : RecentFiles(List)) {
        if (!fs::is_regular_file(PathOf(file))) {
            RemoveRecentFile(List, file);
            continue;
        }
        ++number;
        QString shown = file;
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));  // a '&' of the path is no mnemonic
        QAction* entry = Menu.addAction(QStringLiteral("&%1  %2").arg(number).arg(shown));
        // The path is captured as a copy, because the slot runs when the entry is chosen, after
        // the loop has ended.
        connect(entry, &QAction::triggered, this, [this, Open, file] { (this->*Open)(PathOf(file)); });
    }
    if (number == 0) Menu.addAction(QStringLiteral("No recent files"))->setEnabled(false);
    // Dropping missing files may have emptied the list, and ShowSides then disables the arrow
    // button.
    ShowSides();
}

void TMainForm::Btn_OpenInputClick() {
    if (Session_->Input().IsOpen()) {
        Prompts.Information(this, QStringLiteral("A file is already open"));
        return;
    }
    const QString file = Prompts.OpenFileName(this, QStringLiteral("Open Input File"), kFilter);
    if (file.isEmpty()) return;
    if (OpenXLInFile(PathOf(file))) ReadInput();
}

void TMainForm::Btn_CloseInputClick() {
    if (!Session_->Input().IsOpen()) return;
    Session_->CloseInput();
    ShowSides();
}

void TMainForm::Btn_OpenOutputClick() {
    if (Session_->Output().IsOpen()) {
        Prompts.Information(this, QStringLiteral("A file is already open"));
        return;
    }
    const QString file = Prompts.OpenFileName(this, QStringLiteral("Open Output File"), kFilter);
    if (!file.isEmpty()) OpenXLOutFile(PathOf(file));
}

void TMainForm::Btn_CloseOutputClick() {
    if (!Session_->Output().IsOpen()) return;
    Session_->CloseOutput();
    ShowSides();
}

void TMainForm::Btn_ShowInputClick() { OpenInDesktop(Session_->Input().Path(), QStringLiteral("spreadsheet program")); }
void TMainForm::Btn_ShowOutputClick() {
    OpenInDesktop(Session_->Output().Path(), QStringLiteral("spreadsheet program"));
}

void TMainForm::OpenInDesktop(const fs::path& File, const QString& What) {
    if (File.empty()) return;
    const QString path = Q(fs::absolute(File));
    // A file URL needs the full path, hence absolute() above. The message uses %1 twice, and both
    // places are filled. Passing both texts in one arg call replaces them in a single pass, so a
    // "%1" inside the path is not taken for a place to fill.
    if (!Prompts.OpenUrl(QUrl::fromLocalFile(path)))
        Prompts.Error(this, QStringLiteral("No %1 could be started to show\n%2\n\nOpen that file in a %1 yourself.")
                                .arg(What, path));
}

// --- reading, running, writing --------------------------------------------------------

bool TMainForm::ReadInput() {
    // A missing sheet comes back as text and not as an exception, so the result stays true. After
    // an exception `missing` is still empty, so one failure does not bring two messages.
    std::string missing;
    const bool ok = Guarded([&] { missing = Session_->ReadInput(); });
    if (!missing.empty()) Prompts.Information(this, Q(missing));
    return ok;
}

bool TMainForm::WriteOutput() {
    // Guarded is not used here because the failures part ways: a CommandError is just reported,
    // while another exception leads to the offer of a second file. The narrower handler has to
    // stay first. `report` is read only after both handlers have been passed by.
    WriteReport report;
    try {
        report = Session_->WriteOutput();
    } catch (const CommandError& e) {  // nothing could be made to write into
        ShowSides();
        Prompts.Error(this, Q(std::string(e.what())));
        return false;
    } catch (const std::exception& e) {  // the output could not be loaded or saved
        ShowSides();
        SaveResultsElsewhere(Q(std::string(e.what())));
        return false;
    }
    ShowSides();
    if (report.CreatedNewFile)
        Prompts.Information(this, QStringLiteral("A new output file..") + InData(report.File) +
                                      QStringLiteral(" has been created"));
    if (!report.MissingSheet.empty()) Prompts.Information(this, Q(report.MissingSheet));
    return true;
}

// The run's results are still in memory: offer another file for them.
void TMainForm::SaveResultsElsewhere(const QString& Why) {
    if (!Prompts.Question(this, Why + QStringLiteral("\n\nThe results are kept. Save them to another file?")))
        return;
    const QString file = Prompts.SaveFileName(this, QStringLiteral("Save Results"), kFilter);
    if (file.isEmpty()) return;
    // A failure with the second file is reported by Guarded and does not lead back into this
    // method.
    Guarded([&] { Session_->WriteOutputTo(PathOf(file)); });
    ShowSides();
}

// The years and the open input are checked before the commands go off, so a refusal leaves the
// window as it was. The && chain stops at the first step that fails or is declined. The run goes
// to the results window before the output is written, so it can be looked at even when writing
// fails.
void TMainForm::Btn_RunClick() {
    if (running_) return;
    const std::optional<int> n = YearsToRun();
    if (!n) return;
    if (!Session_->Input().IsOpen()) {
        Prompts.Message(this, QStringLiteral("Open an Input File First"));
        return;
    }
    running_ = true;
    // Declared outside the inner block, so it ends last: the cursor is restored first, then
    // running_ is cleared, and only then are the waiting clicks let through and the commands
    // enabled.
    const CommandsOff off(*centralWidget());
    {
        WaitCursor wait;
        if (ReadInput() && AcceptImplausibleValues() && Guarded([&] { Session_->RunYears(*n); })) {
            AddRunToResults(*n);
            WriteOutput();
        }
    }
    running_ = false;
}

std::optional<int> TMainForm::YearsToRun() {
    // Years() gives nothing for text it does not accept; the trimmed text then decides between the
    // "missing" message and the one quoting it. An accepted number is set again, so the box shows
    // what is run. After an error the text is selected, and typing replaces it.
    if (const std::optional<int> n = se_NYears->Years()) {
        se_NYears->setValue(*n);
        return n;
    }
    const QString typed = se_NYears->text().trimmed();
    const QString range = QStringLiteral("a whole number from %1 to %2").arg(se_NYears->minimum()).arg(se_NYears->maximum());
    Prompts.Error(this, typed.isEmpty()
                            ? QStringLiteral("The number of years is missing: type %1 into the box beside \"years\".")
                                  .arg(range)
                            : QStringLiteral("The number of years must be %1, not \"%2\". Nothing was run.").arg(range, typed));
    se_NYears->setFocus();
    se_NYears->selectAll();
    return std::nullopt;
}

bool TMainForm::AcceptImplausibleValues() {
    std::vector<std::string> warnings;
    // Guarded has already said why the check failed, so false ends the run here without a second
    // question.
    if (!Guarded([&] { warnings = Session_->CheckParameters().Warnings; })) return false;
    if (warnings.empty()) return true;
    // A message box cannot scroll: a long list shows its first lines.
    constexpr std::size_t kShown = 15;
    QString text = QStringLiteral("%1 of the input values lie outside what field data support:\n").arg(warnings.size());
    for (std::size_t i = 0; i < warnings.size() && i < kShown; ++i) text += QStringLiteral("\n") + Q(warnings[i]);
    // With 18 warnings the box lists 15 and adds "... and 3 more"; with exactly 15 the line is
    // left out.
    if (warnings.size() > kShown) text += QStringLiteral("\n... and %1 more").arg(warnings.size() - kShown);
    text += QStringLiteral("\n\nRun with these values?");
    return Prompts.Warning(this, text);
}

// The label reads like "farm.xlsx, 30 years, 14:05:09"; the time tells two runs of the same file
// apart. The series are made from the session's collector as it stands, so this has to come before
// another run.
void TMainForm::AddRunToResults(int Years) {
    const QString label = Q(Session_->Input().Path().filename()) + QStringLiteral(", %1 years, ").arg(Years) +
                          QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
    Guarded([&] {
        Results_->AddRun(MakeRunSeries(Session_->Collector(), Session_->Store().SiteInfo, label.toStdString()),
                         Session_->Fit());
    });
    Btn_ResultsClick();
}

void TMainForm::Btn_ResultsClick() {
    Results_->show();
    // show() does nothing for a window that is already open, so raise() brings it up from behind
    // others.
    Results_->raise();
}

// --- site defaults and erosion factor ---------------------------------------------------

void TMainForm::Btn_DefaultsClick() {
    TDefaultForm dialog(Prompts, this);
    // The dialog works on a copy, which the session takes over after OK. Storing and writing are
    // separate steps with the overwrite question between them, so declining it leaves the workbook
    // alone while the session keeps the chosen classes. With no input open there is nothing to
    // overwrite and no question.
    SiteChoice choice = Session_->Farm().GetSiteChoice();
    if (!dialog.Execute(choice)) return;
    if (!Guarded([&] { Session_->SetSiteChoice(choice); })) return;
    if (Session_->Input().IsOpen() && !Prompts.Warning(this, QStringLiteral("Input file will be overwritten")))
        return;
    WriteReport report;
    WaitCursor wait;
    if (!Guarded([&] { report = Session_->WriteDefaults(); })) return;
    ShowSides();
    if (report.CreatedNewFile)
        Prompts.Information(this, QStringLiteral("A new input file..") + InData(report.File) +
                                      QStringLiteral(" has been created"));
}

void TMainForm::Btn_AdjErosionClick() {
    if (!Session_->Input().IsOpen()) {
        Prompts.Message(this, QStringLiteral("Open an Input File First"));
        return;
    }
    {
        // The block ends the wait cursor before the form opens. Reading and running one year first
        // means that the factor taken below is the session's value after this read.
        WaitCursor wait;
        if (!ReadInput()) return;
        if (!Guarded([&] { Session_->RunYears(1); })) return;
    }
    float factor = Session_->Store().ErosionPars.ErAdjust[3];
    if (!ErosionForm->Execute(factor)) return;
    Guarded([&] { Session_->StoreErosionFactor(factor); });
}

void TMainForm::Btn_HelpClick() {
    const fs::path page = Session_->Files().HelpPage();
    if (!fs::exists(page)) {
        Prompts.Error(this, QStringLiteral("The help page ") + Q(page) + QStringLiteral(" is missing."));
        return;
    }
    OpenInDesktop(page, QStringLiteral("web browser"));
}

}  // namespace pkavra
