// The main window with an input workbook that it may not replace (read-only
// for the user, or with other hard links): "Adjust Erosion" and "Set
// Defaults" change nothing in it and offer to save it under another name,
// and then write there.
#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

#include "../app/SessionFixture.h"
#include "../io/FileSituations.h"
#include "FakePrompts.h"
#include "WidgetDriving.h"
#include "ui/FKavra.h"

using namespace pkavra;
using namespace pkavra::test;
namespace fs = std::filesystem;

namespace {


// In the erosion factor dialog: type a factor, then OK.
FakePrompts::DialogScript TypeFactor(QString text) {
    // The text is captured by value because the script runs later, when the pressed button opens
    // the dialog and TypeFactor has long returned.
    return [text](QDialog& dialog) {
        auto* box = Child<QLineEdit>(dialog, "SSE_AdjFac");
        box->setFocus();
        // Selecting first makes the typed factor replace the number the box already shows instead
        // of being inserted into it.
        box->selectAll();
        QTest::keyClicks(box, text);
        Press(dialog, "BtnOK");
        return dialog.result();
    };
}

// In the site defaults dialog: pick an item, then OK.
FakePrompts::DialogScript PickSite(const QString& item) {
    return [item](QDialog& dialog) {
        // The button is found by its visible caption, so item must equal that text exactly, case
        // included.
        for (QRadioButton* b : dialog.findChildren<QRadioButton*>())
            if (b->text() == item) QTest::mouseClick(b, Qt::LeftButton);
        Press(dialog, "Btn_OK");
        return dialog.result();
    };
}

}  // namespace

// Each test gets its own program folder, prompts and window. A test queues the dialog script, the
// answers and the file names first and then presses the button, because the window asks for them
// while the click is being handled. The checks then read the workbooks back from disk.
class InputElsewhereTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFolder> program;
    std::unique_ptr<FakePrompts> prompts;
    std::unique_ptr<TMainForm> window;
    fs::path input;

    // Queues the path before the click, since the button asks for a file name at once.
    void OpenInput() {
        prompts->OpenFiles.push_back(Q(input));
        Press(*window, "Btn_OpenInput");
        QCOMPARE(window->Session().Input().Path(), input);
    }
    // The question that offers another file, or empty when none was asked.
    QString Offer() const {
        // Goes through the messages from the oldest on and returns the first match. Matching on
        // kind and wording passes over other prompts, such as the overwrite warning of "Set
        // Defaults".
        for (const FakePrompts::Shown& m : prompts->Messages)
            if (m.Kind == QStringLiteral("question") &&
                m.Text.contains(QStringLiteral("Save the input file under another name and write there?")))
                return m.Text;
        return {};
    }
    bool Offered() const { return !Offer().isEmpty(); }

private slots:
    void init() {
        program = std::make_unique<ProgramFolder>();
        prompts = std::make_unique<FakePrompts>();
        window = std::make_unique<TMainForm>(*prompts, program->Files());
        input = program->ExampleInput();
        // Putting a new file in the place of input would leave backup.xlsx with the old contents.
        fs::create_hard_link(input, program->dir / "backup.xlsx");  // a second name: not to be split
    }
    void cleanup() {
        // The window goes first: it was built on *prompts and on the program's files, so both must
        // outlive it.
        window.reset();
        prompts.reset();
        program.reset();
    }

    void erosionFactorGoesIntoTheFileChosenInstead() {
        OpenInput();
        const std::string bytes = ReadBytes(input);
        const fs::path copy = program->dir / "farm-2.xlsx";
        prompts->Dialogs.push_back(TypeFactor(QStringLiteral("1.5")));
        // One answer is enough here: this button asks only the question about another file, while
        // "Set Defaults" asks about overwriting before it.
        prompts->Answers.push_back(true);
        prompts->SaveFiles.push_back(Q(copy));
        Press(*window, "Btn_AdjErosion");
        // The 2 in the message counts input itself and backup.xlsx.
        QVERIFY(Offer().startsWith(QStringLiteral("File \"") + Q(input) + QStringLiteral("\": cannot be replaced: it has 2 hard links")));
        QCOMPARE(ReadBytes(input), bytes);
        // Equal bytes alone would not show that the link survived; replacing the file would have
        // brought the count down to 1.
        QCOMPARE(fs::hard_link_count(input), std::uintmax_t{2});
        // Row 26, column 3 is cell C26, which holds the erosion factor.
        QCOMPARE(CellOnDisk(copy, "Soil", 26, 3).number(), 1.5);
        QCOMPARE(window->Session().Input().Path(), copy);
        QVERIFY(Child<QWidget>(*window, "Lbl_Paths")->property("text").toString().contains(Q(copy)));
    }

    void declinedTheWorkbookStaysAsItWas() {
        OpenInput();
        const std::string bytes = ReadBytes(input);
        prompts->Dialogs.push_back(PickSite(QStringLiteral("Highland humid")));
        prompts->Answers.push_back(true);   // "Input file will be overwritten"
        prompts->Answers.push_back(false);  // not elsewhere
        Press(*window, "Btn_Defaults");
        QVERIFY(Offered());
        QCOMPARE(ReadBytes(input), bytes);
        QCOMPARE(window->Session().Input().Path(), input);
        QCOMPARE(prompts->SaveFiles.size(), std::size_t{0});
    }

    void defaultsGoIntoTheFileChosenInstead() {
        OpenInput();
        const fs::path copy = program->dir / "site.xlsx";
        prompts->Dialogs.push_back(PickSite(QStringLiteral("Highland humid")));
        prompts->Answers.push_back(true);
        prompts->Answers.push_back(true);
        prompts->SaveFiles.push_back(Q(copy));
        Press(*window, "Btn_Defaults");
        QCOMPARE(RangeOnDisk(copy, "Info", "InfoEnv").text(1, 1), std::string("Highland humid"));
        // Tells something only while the example workbook starts with a different text in this
        // range.
        QVERIFY(RangeOnDisk(input, "Info", "InfoEnv").text(1, 1) != std::string("Highland humid"));
        QCOMPARE(window->Session().Input().Path(), copy);
    }

    // As an ordinary user, a read-only input is offered elsewhere the same way.
    void aReadOnlyInputIsOfferedElsewhere() {
        // Permission bits do not hold back a superuser, so without an ordinary user to run as, the
        // read-only case cannot arise.
        if (const std::string why = OrdinaryUser::Unavailable(); !why.empty()) QSKIP(why.c_str());
        // Takes the link count back to 1, so that being read-only is the only reason left to
        // refuse.
        fs::remove(program->dir / "backup.xlsx");
        // The iterator does not yield the folder it starts from, so that one is given over
        // separately below. The folder matters too, as farm-2.xlsx has to be created in it.
        for (const auto& e : fs::recursive_directory_iterator(program->dir.path())) GiveToOrdinaryUser(e.path());
        GiveToOrdinaryUser(program->dir.path());
        OrdinaryUser user;
        // With no further option this replaces the whole mode, leaving 0444 and no write bit for
        // anyone.
        fs::permissions(input, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        OpenInput();
        const std::string bytes = ReadBytes(input);
        const fs::path copy = program->dir / "farm-2.xlsx";
        prompts->Dialogs.push_back(TypeFactor(QStringLiteral("2.5")));
        prompts->Answers.push_back(true);
        prompts->SaveFiles.push_back(Q(copy));
        Press(*window, "Btn_AdjErosion");
        QVERIFY(Offer().contains(QStringLiteral("cannot be written: it is read-only for you")));
        QCOMPARE(ReadBytes(input), bytes);
        QCOMPARE(CellOnDisk(copy, "Soil", 26, 3).number(), 2.5);
    }
};

// Supplies main() with the QApplication that widgets need. The .moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(InputElsewhereTest)
#include "input_elsewhere_tests.moc"
