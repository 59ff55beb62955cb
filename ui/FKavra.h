#pragma once
// The main window of Pkavra: the two workbook sides, the years to run and the
// commands Run, Set Defaults, Adjust Erosion and Help, plus the results
// window. Every command is one call of the FarmSession; this window only
// gathers what it needs from the user and shows what came back. A command
// that fails ends with a message box saying why; the window stays usable.
// Closing the window ends the program, the results window with it.

#include <QMainWindow>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/FarmSession.h"

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace pkavra {

class TPrompts;
class TFrmAdjFac;
class TResultsForm;
class TYearsBox;

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    TMainForm(TPrompts& Prompts, ProgramFiles Files, QWidget* Parent = nullptr);
    ~TMainForm() override;

    FarmSession& Session() { return *Session_; }
    TResultsForm& Results() { return *Results_; }

    // The handlers of the buttons.
    void Btn_RunClick();
    void Btn_OpenInputClick();
    void Btn_CloseInputClick();
    void Btn_OpenOutputClick();
    void Btn_CloseOutputClick();
    void Btn_DefaultsClick();
    void Btn_AdjErosionClick();
    void Btn_HelpClick();
    void Btn_ResultsClick();
    void Btn_ShowInputClick();
    void Btn_ShowOutputClick();
    // A workbook of the side's list of recent files, opened as the open
    // buttons open a chosen one.
    void OpenRecentInput(const std::filesystem::path& Path);
    void OpenRecentOutput(const std::filesystem::path& Path);

    // Open a workbook side; false (with a message saying why) when it cannot.
    bool OpenXLInFile(const std::filesystem::path& Path);
    bool OpenXLOutFile(const std::filesystem::path& Path);
    // Reads the input workbook; a missing sheet is reported and the caller
    // goes on. False when the read failed otherwise (already reported).
    bool ReadInput();
    // Writes the results; false when they could not be saved anywhere.
    bool WriteOutput();

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void BuildControls();
    void SetTabOrderAsLaidOut();
    void FillRecentMenu(QMenu& Menu, const QString& List, void (TMainForm::*Open)(const std::filesystem::path&));
    void ShowSides();
    // Runs Command; any error it throws is shown as an error message. False then.
    bool Guarded(const std::function<void()>& Command);
    void SaveResultsElsewhere(const QString& Why);
    void AddRunToResults(int Years);
    // Lists the values outside their plausible ranges; true when there are
    // none or the user runs with them.
    bool AcceptImplausibleValues();
    // Opens File in the desktop's program for it; What names that program
    // in the message shown when none could be started.
    void OpenInDesktop(const std::filesystem::path& File, const QString& What);
    // The years the box shows, or nothing after telling the user why not.
    std::optional<int> YearsToRun();

    TPrompts& Prompts;
    std::unique_ptr<FarmSession> Session_;
    std::unique_ptr<TFrmAdjFac> ErosionForm;
    std::unique_ptr<TResultsForm> Results_;

    bool running_ = false;  // a run is under way

    QPushButton* Btn_Run = nullptr;
    TYearsBox* se_NYears = nullptr;
    QLabel* Lbl_NYears = nullptr;
    QPushButton* Btn_OpenInput = nullptr;
    QToolButton* Btn_RecentInput = nullptr;
    QPushButton* Btn_CloseInput = nullptr;
    QLabel* Lbl_FNameIn = nullptr;
    QPushButton* Btn_ShowInput = nullptr;
    QPushButton* Btn_OpenOutput = nullptr;
    QToolButton* Btn_RecentOutput = nullptr;
    QPushButton* Btn_CloseOutput = nullptr;
    QLabel* Lbl_FNameOut = nullptr;
    QPushButton* Btn_ShowOutput = nullptr;
    QPushButton* Btn_Defaults = nullptr;
    QPushButton* Btn_AdjErosion = nullptr;
    QPushButton* Btn_Results = nullptr;
    QPushButton* Btn_Help = nullptr;
    QLabel* Lbl_Paths = nullptr;
};

}  // namespace pkavra
