// The float spin edit, the erosion factor dialog and the site defaults
// dialog, driven as a user drives them: clicks, typed keys, arrow keys and
// the focus moving on.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "FakePrompts.h"
#include "app/FarmSession.h"
#include "model/UFarmMgr.h"
#include "model/UGlobalDef.h"
#include "model/UOutputRec.h"
#include "ui/FDefault.h"
#include "ui/RadioGroup.h"
#include "ui/SSpinEdit.h"
#include "ui/SpinTransfer.h"
#include "ui/UAdjErosionFactor.h"

using namespace pkavra;
using pkavra::test::FakePrompts;

// Checks a number edit box and two dialogs against the text, focus, signals and results a user
// would get. The box is tested alone or in a small host window. Each dialog is run through
// Execute, after a callback that plays the user has been queued in a FakePrompts. The callback
// stores what it sees in local variables, and the assertions follow once Execute has returned. The
// erosion tests share one farm model, prepared before the first test and only read afterwards.
// SiteChoice is registered as a metatype here because it serves as a column type in the data
// tables.
Q_DECLARE_METATYPE(SiteChoice)

namespace {

// Shows a window and makes it the active one, so that the focus and the keys
// go where a user's would. A reused dialog starts without a result, as exec
// would start it.
bool ShowActive(QWidget& Window) {
    // The cast gives null for a plain widget, so host windows skip this. For a dialog used several
    // times it matters: without the reset, an OK click that did nothing would still report the
    // Accepted of the previous round.
    if (auto* dialog = qobject_cast<QDialog*>(&Window)) dialog->setResult(QDialog::Rejected);
    Window.show();
    Window.activateWindow();
    // Gives false if the window does not become active before the wait times out. Plain tests
    // check that with QVERIFY. The dialog callbacks return an int, which the bare return inside
    // QVERIFY does not allow, so they return -1 instead, a value that is neither Accepted nor
    // Rejected.
    return QTest::qWaitForWindowActive(&Window);
}

// A spin edit in a window, with a second edit to which the focus can move.
struct SpinHost {
    // Parent of both edits, so it deletes them. It has to stay declared before the pointers, since
    // the constructor passes its address to the new edits.
    QWidget Window;
    TSSpinEdit* Box;
    QLineEdit* Other;

    // The box is created before the other edit, and Qt's default tab order follows creation. That
    // is why a single Tab from the box lands on Other in the tests below.
    SpinHost() : Box(new TSSpinEdit(&Window)), Other(new QLineEdit(&Window)) {
        Box->setObjectName(QStringLiteral("Box"));
        Other->setObjectName(QStringLiteral("Other"));
        auto* layout = new QVBoxLayout(&Window);
        layout->addWidget(Box);
        layout->addWidget(Other);
    }
};

// Replaces the text through key events, so the box's own key filter takes part; setText would go
// round it. The Delete comes first so that an empty Text leaves an empty box. The window must
// already be active, or the focus does not arrive.
void TypeInto(TSSpinEdit& Box, const QString& Text) {
    Box.setFocus();
    Box.selectAll();
    QTest::keyClick(&Box, Qt::Key_Delete);
    QTest::keyClicks(&Box, Text);
}

// The text of a site class that the dialog must list, in the user's words.
struct GroupTexts {
    // Name is the group's object name, used to look it up, and Caption is its visible title.
    const char* Name;
    const char* Caption;
    QStringList Items;
};

// Both orders in this table matter. The position of an item is its button's index in the group,
// and the order of the rows is the one in which the data tables below list their expected texts,
// which is also the Tab order.
const GroupTexts kGroups[] = {
    {"RG_Climate", "Climate",
     {"Lowland humid", "Lowland subhumid", "Lowland semi-arid", "Highland humid", "Highland subhumid",
      "Highland semi-arid", "Temperate"}},
    {"RG_Slope", "Slope", {"Flat", "Gentle", "Moderate", "Steep"}},
    {"RG_Drain", "Drainage", {"Free", "Imperfect", "Poor"}},
    {"RG_Texture", "Soil Texture", {"Medium textured", "Sandy", "Clayey"}},
    {"RG_Reaction", "Soil Reaction", {"Strongly acid", "Acid", "Neutral", "Alkaline"}},
    {"RG_SMaterial", "Soil Parent Material", {"Felsic", "Intermediate", "Mafic"}},
    {"RG_SFert", "Soil Fertility Status", {"Low", "Intermediate", "High"}},
};

// Searches inside one group because texts repeat across groups: "Intermediate" is both a parent
// material and a fertility status. The text must match exactly. The result is null when the group
// or the item does not exist.
QRadioButton* ItemButton(QDialog& Dialog, const char* Group, const QString& Item) {
    auto* group = Dialog.findChild<TRadioGroup*>(QString::fromLatin1(Group));
    if (group == nullptr) return nullptr;
    for (QRadioButton* b : group->findChildren<QRadioButton*>()) {
        if (b->text() == Item) return b;
    }
    return nullptr;
}

// A click on the item's text, where a user clicks (a radio button stretched
// by its layout takes clicks only on its circle and text).
void ClickItem(QRadioButton* Button) {
    // The smaller of the wanted and the actual width keeps the point on the text. With a hint of
    // 80 in a button stretched to 200, the click lands at x = 40, while the middle of the button,
    // x = 100, would miss.
    QTest::mouseClick(Button, Qt::LeftButton, Qt::NoModifier,
                      QPoint(std::min(Button->sizeHint().width(), Button->width()) / 2, Button->height() / 2));
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data fills the table for the slot of the same name, which then runs once per row. A new test
// therefore has to be declared among the slots, not just defined.
class DialogTests : public QObject {
    Q_OBJECT

    // The farm after a one-year run, as "Adjust Erosion" leaves it.
    std::unique_ptr<TParameterStore> store_;
    std::unique_ptr<TDataCollector> collector_;
    // Built from the two objects above, and declared last so that it is destroyed before them.
    std::unique_ptr<TFarmMgr> farm_;

    // Works out the caption from the same farm and the same formatting function as the dialog, so
    // a match proves that the right factor was used, not that the wording is right. The wording is
    // fixed by the literal texts in erosionAsksItsOwner. The method counts on CalcErosion giving
    // the same result when asked again for the same factor.
    QString ExpectedCaption(float Factor) const {
        return QString::fromStdString(ErosionCaption(farm_->CalcErosion(Factor)));
    }
    // What the main window hands the dialog: the erosion of that farm.
    ErosionOfFactor FarmErosion() const {
        // The lambda holds a plain pointer to the farm. That holds up because farm_ is set once in
        // initTestCase and lives as long as the test object, while the dialogs that use the lambda
        // are local to a test.
        return [farm = farm_.get()](float Factor) { return farm->CalcErosion(Factor); };
    }

private slots:
    void initTestCase();

    // --- float spin edit -------------------------------------------------------
    void spinDefaults();
    void spinText_data();
    void spinText();
    void spinStep_data();
    void spinStep();
    void spinTyping_data();
    void spinTyping();
    void spinLocaleSeparator();
    void spinReadsWhatWasMeant_data();
    void spinReadsWhatWasMeant();
    void spinTextNotANumber_data();
    void spinTextNotANumber();
    void spinFocusOutCorrects_data();
    void spinFocusOutCorrects();
    void spinPaste_data();
    void spinPaste();
    void spinEditorDisabled();
    void spinReadOnlyDoesNotStep();
    void spinTransfer_data();
    void spinTransfer();

    // --- erosion factor dialog -------------------------------------------------
    void erosionAsksItsOwner();
    void erosionDialogControls();
    void erosionOpen_data();
    void erosionOpen();
    void erosionStepsRecompute();
    void erosionStepsStopAtLimits_data();
    void erosionStepsStopAtLimits();
    void erosionTypedValue_data();
    void erosionTypedValue();
    void erosionEnterRefusesWhatIsNotANumber();
    void erosionCancelKeepsFactor_data();
    void erosionCancelKeepsFactor();

    // --- site defaults dialog --------------------------------------------------
    void defaultsGroupsAndItems();
    void defaultsShowChoice_data();
    void defaultsShowChoice();
    void defaultsOkWithoutChange();
    void defaultsChosenByClicks();
    void defaultsCancelKeepsChoice_data();
    void defaultsCancelKeepsChoice();
    void defaultsLayout();
    void defaultsTabOrder_data();
    void defaultsTabOrder();
};

// Qt Test calls this once before the first test, and a failure here keeps the other tests from
// running. The order counts: the plant values go in before the run, and the checks come after it.
void DialogTests::initTestCase() {
    store_ = std::make_unique<TParameterStore>();
    collector_ = std::make_unique<TDataCollector>();
    farm_ = std::make_unique<TFarmMgr>(*store_, *collector_);
    // The default land use with growing plants, whose cover the erosion
    // depends on.
    store_->Periods[1].BaseNPP = {10000.0f, 9000.0f};
    farm_->PrepareRun();
    farm_->Run(1);
    // The erosion tests below need a farm that erodes.
    QVERIFY(farm_->CalcErosion(1.0f) > 0.0f);
    // If the factors 1 and 2 gave the same erosion, a dialog that ignored its factor would still
    // pass the comparisons below.
    QVERIFY(farm_->CalcErosion(2.0f) != farm_->CalcErosion(1.0f));
}

// --- float spin edit -----------------------------------------------------------

void DialogTests::spinDefaults() {
    TSSpinEdit box;
    // A new box holds a plain "0". SetValue would have written "0.0", as an increment of 1 gives
    // one decimal.
    QCOMPARE(box.text(), QStringLiteral("0"));
    QCOMPARE(box.Increment, 1.0f);
    QCOMPARE(box.MinValue, 0.0f);
    QCOMPARE(box.MaxValue, 100.0f);
    QVERIFY(box.EditorEnabled);
    // The box has no layout and is never shown here, so the width and the button positions must
    // already be right after construction.
    QCOMPARE(box.width(), 65);
    QCOMPARE(box.sizeHint().width(), 65);
    // The up/down button sits inside the box at its right edge.
    QVERIFY(box.UpButton()->geometry().right() < box.width());
    QVERIFY(box.UpButton()->geometry().left() > box.width() / 2);
    // QRect's bottom is the last row inside the rectangle, so buttons that touch pass, and so do
    // buttons that share that one row.
    QVERIFY(box.DownButton()->geometry().top() >= box.UpButton()->geometry().bottom());
}

// The number of decimals follows the size of the increment: 0.01 gives three, 0.1 gives two, and
// 0.5, 1 and 10 give one. So 7.26 with an increment of 0.5 shows as 7.3.
void DialogTests::spinText_data() {
    QTest::addColumn<float>("increment");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("increment 0.1: two decimals") << 0.1f << 0.0f << 100.0f << 1.0f << "1.00";
    QTest::newRow("increment 1: one decimal") << 1.0f << 0.0f << 100.0f << 2.5f << "2.5";
    QTest::newRow("increment 0.01: three decimals") << 0.01f << 0.0f << 100.0f << 3.14159f << "3.142";
    QTest::newRow("increment 0.5: one decimal") << 0.5f << 0.0f << 100.0f << 7.26f << "7.3";
    QTest::newRow("increment 10: one decimal") << 10.0f << 0.0f << 100.0f << 40.0f << "40.0";
    QTest::newRow("above the maximum") << 0.1f << 0.0f << 100.0f << 250.0f << "100.00";
    QTest::newRow("below the minimum") << 0.1f << 0.0f << 100.0f << -3.0f << "0.00";
    // Equal limits mean that there is no range at all. With 5 to 5, the value 250 stays 250 and is
    // not pulled to 5.
    QTest::newRow("no range: not clamped") << 0.1f << 5.0f << 5.0f << 250.0f << "250.00";
    QTest::newRow("negative range") << 0.1f << -10.0f << -1.0f << -2.5f << "-2.50";
}

void DialogTests::spinText() {
    QFETCH(float, increment);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(float, value);
    QFETCH(QString, text);
    TSSpinEdit box;
    box.Increment = increment;
    box.MinValue = min;
    box.MaxValue = max;
    // The increment and the limits are set first because SetValue formats and clamps with them.
    box.SetValue(value);
    QCOMPARE(box.text(), text);
    // The value is what the text says, not the number passed in: after SetValue(3.14159) with
    // three decimals, the box holds 3.142.
    QCOMPARE(box.Value(), text.toFloat());
}

void DialogTests::spinStep_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("how");  // "button" or "key"
    QTest::addColumn<int>("ups");      // negative: down steps
    QTest::addColumn<QString>("text");
    QTest::newRow("three up clicks") << "1.00" << "button" << 3 << "1.30";
    QTest::newRow("two down clicks") << "1.00" << "button" << -2 << "0.80";
    QTest::newRow("up arrow key") << "5.00" << "key" << 1 << "5.10";
    QTest::newRow("down arrow keys") << "5.00" << "key" << -4 << "4.60";
    // A step that would pass a limit ends on it: 99.95 + 0.1 is 100.05 and becomes 100.00. In the
    // same way 0.05 - 0.1 becomes 0.00 further down.
    QTest::newRow("up to the maximum") << "99.95" << "button" << 1 << "100.00";
    QTest::newRow("up at the maximum") << "100.00" << "button" << 1 << "100.00";
    QTest::newRow("down at the minimum") << "0.00" << "button" << -1 << "0.00";
    QTest::newRow("down to the minimum") << "0.05" << "key" << -1 << "0.00";
    // A step rewrites the whole text with the decimals of the increment, so a typed "42" turns
    // into "42.10" and not "42.1".
    QTest::newRow("typed value steps") << "42" << "key" << 1 << "42.10";
}

void DialogTests::spinStep() {
    QFETCH(QString, start);
    QFETCH(QString, how);
    QFETCH(int, ups);
    QFETCH(QString, text);
    SpinHost host;
    host.Box->Increment = 0.1f;
    QVERIFY(ShowActive(host.Window));
    TypeInto(*host.Box, start);
    QCOMPARE(host.Box->text(), start);
    // The spies are made after the typing, so they count what the steps cause and nothing else.
    QSignalSpy upSpy(host.Box, &TSSpinEdit::upClicked);
    QSignalSpy downSpy(host.Box, &TSSpinEdit::downClicked);
    QSignalSpy exitSpy(host.Box, &TSSpinEdit::editingExited);
    for (int i = 0; i < std::abs(ups); ++i) {
        if (how == QLatin1String("button")) {
            QTest::mouseClick(ups > 0 ? host.Box->UpButton() : host.Box->DownButton(), Qt::LeftButton);
        } else {
            QTest::keyClick(host.Box, ups > 0 ? Qt::Key_Up : Qt::Key_Down);
        }
    }
    QCOMPARE(host.Box->text(), text);
    // The signal comes for each step asked for, even when the value cannot move. At the maximum,
    // one click leaves "100.00" as it is and still counts as one upClicked.
    QCOMPARE(upSpy.count(), std::max(ups, 0));
    QCOMPARE(downSpy.count(), std::max(-ups, 0));
    // Stepping keeps the focus in the box: no exit.
    QCOMPARE(exitSpy.count(), 0);
    QVERIFY(host.Box->hasFocus());
}

// The filter works key by key: a refused character is dropped and the next one is judged against
// the text so far. From "1.2,5" the comma is refused because a point is already there, and the 5
// then makes "1.25". A sign is taken only in front of the digits.
void DialogTests::spinTyping_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("digits and point") << "12.5" << "12.5";
    QTest::newRow("signs") << "-3+" << "-3";  // a sign after the digits is refused
    QTest::newRow("letters refused") << "1a2b" << "12";
    QTest::newRow("only letters") << "abc" << "";
    QTest::newRow("space refused") << "1 5" << "15";
    QTest::newRow("comma taken as the decimal point") << "1,5" << "1,5";
    QTest::newRow("exponent letter refused") << "1e3" << "13";
    QTest::newRow("second decimal mark refused") << "1.2,5" << "1.25";
}

void DialogTests::spinTyping() {
    QFETCH(QString, typed);
    QFETCH(QString, text);
    SpinHost host;
    // The locale is fixed so that the result does not depend on the settings of the machine.
    host.Box->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(ShowActive(host.Window));
    TypeInto(*host.Box, typed);
    QCOMPARE(host.Box->text(), text);
}

void DialogTests::spinLocaleSeparator() {
    SpinHost host;
    host.Box->setLocale(QLocale(QLocale::German, QLocale::Germany));
    host.Box->Increment = 0.1f;
    QVERIFY(ShowActive(host.Window));

    TypeInto(*host.Box, QStringLiteral("1,5"));
    QCOMPARE(host.Box->text(), QStringLiteral("1,5"));
    // QCOMPARE allows floats a small relative difference, so a value read from text need not match
    // the literal to the last bit.
    QCOMPARE(host.Box->Value(), 1.5f);
    QVERIFY(host.Box->HasNumber());
    // Stepping writes the locale's separator and reads it back.
    QTest::keyClick(host.Box, Qt::Key_Up);
    QCOMPARE(host.Box->text(), QStringLiteral("1,60"));
    QCOMPARE(host.Box->Value(), 1.6f);
    // A point is read as the decimal point too.
    TypeInto(*host.Box, QStringLiteral("2.25"));
    QCOMPARE(host.Box->Value(), 2.25f);
    // Leaving a valid value in range keeps the text as typed.
    QTest::keyClick(host.Box, Qt::Key_Tab);
    QVERIFY(host.Other->hasFocus());
    QCOMPARE(host.Box->text(), QStringLiteral("2.25"));
    // Text written by the box uses the comma again, although the last text typed had a point. What
    // is typed and left in range stays in the user's form; what the box formats itself follows the
    // locale.
    host.Box->SetValue(3.0f);
    QCOMPARE(host.Box->text(), QStringLiteral("3,00"));
}

// What a typed text is read as, in the languages whose decimal point and
// thousands separator differ: the number the user meant, or none (0 means
// refused) where the text could mean two numbers.
void DialogTests::spinReadsWhatWasMeant_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<float>("value");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale french(QLocale::French, QLocale::France);
    const QLocale c = QLocale::c();
    QTest::newRow("English 1,5") << english << "1,5" << true << 1.5f;
    QTest::newRow("English 1.5") << english << "1.5" << true << 1.5f;
    QTest::newRow("English 12,25") << english << "12,25" << true << 12.25f;
    // Three digits after the comma, yet accepted: a number with thousands groups does not start
    // with a lone 0, so only 0.125 can be meant. The row with "1,0005" passes for a similar
    // reason, as four digits are not a thousands group.
    QTest::newRow("English 0,125") << english << "0,125" << true << 0.125f;
    QTest::newRow("English ,5") << english << ",5" << true << 0.5f;
    QTest::newRow("English -2,5") << english << "-2,5" << true << -2.5f;
    QTest::newRow("English 1,0005") << english << "1,0005" << true << 1.0005f;
    // The ambiguous case is one mark that is the locale's thousands separator, with exactly three
    // digits behind it and a number other than 0 in front. In English "1,000" could be 1000 or 1,
    // so it is refused, whereas "1.000" can only be 1.
    QTest::newRow("English 1,000: a thousand or one") << english << "1,000" << false << 0.0f;
    QTest::newRow("English 100,000: a hundred thousand or a hundred") << english << "100,000" << false << 0.0f;
    QTest::newRow("English 1.000") << english << "1.000" << true << 1.0f;
    // Qt's C locale has the comma as its group separator, so these two rows behave like the
    // English ones.
    QTest::newRow("C 1,5") << c << "1,5" << true << 1.5f;
    QTest::newRow("C 2,500: two thousand five hundred or two and a half") << c << "2,500" << false << 0.0f;
    QTest::newRow("German 1,5") << german << "1,5" << true << 1.5f;
    QTest::newRow("German 1.5") << german << "1.5" << true << 1.5f;
    QTest::newRow("German 1,000") << german << "1,000" << true << 1.0f;
    QTest::newRow("German 1.000: a thousand or one") << german << "1.000" << false << 0.0f;
    QTest::newRow("French 1,5") << french << "1,5" << true << 1.5f;
    // French groups digits with a space, so a point cannot mean thousands there, and "1.000" is
    // simply 1.
    QTest::newRow("French 1.000") << french << "1.000" << true << 1.0f;
    // Once two marks are present the text is refused, even where another language would read it as
    // a number. Typing could not produce it, as the key filter stops the second mark.
    QTest::newRow("two marks") << english << "1.000,5" << false << 0.0f;
    QTest::newRow("sign alone") << german << "-" << false << 0.0f;
    QTest::newRow("mark alone") << german << "," << false << 0.0f;
    QTest::newRow("empty") << english << "" << false << 0.0f;
}

void DialogTests::spinReadsWhatWasMeant() {
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(float, value);
    TSSpinEdit box;
    box.setLocale(locale);
    // Below zero for two reasons: -2.5 has to pass unclamped, and the value given for a refused
    // text, the minimum, must differ from 0 and from the numbers in the table.
    box.MinValue = -50.0f;
    box.Increment = 0.1f;
    // setText skips the key filter, which lets texts in that typing would refuse, such as the one
    // with two marks.
    box.setText(text);
    QCOMPARE(box.HasNumber(), isNumber);
    // Without a number, Value falls back on the minimum, here -50. A caller that must tell that
    // from a real -50 has to ask HasNumber.
    QCOMPARE(box.Value(), isNumber ? value : box.MinValue);
    // What the box writes, it reads back as the same number.
    box.SetValue(value);
    // An increment of 0.1 gives two decimals, so the value comes back rounded to hundredths.
    // 1.0005 returns as 1.00, and 0.125 as 0.13, since std::round takes halves away from zero.
    QCOMPARE(box.Value(), std::round(value * 100.0f) / 100.0f);
}

// Leaving the box with a text that is not a number: the box goes back to
// its last number before anyone reads it.
void DialogTests::spinTextNotANumber_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    QTest::newRow("empty") << english << "" << "7.00";
    QTest::newRow("a sign alone") << english << "-" << "7.00";
    QTest::newRow("a point alone") << english << "." << "7.00";
    QTest::newRow("English 1,000") << english << "1,000" << "7.00";
    // The number put back is formatted for the locale, hence the comma in "7,00".
    QTest::newRow("German 1.000") << german << "1.000" << "7,00";
}

void DialogTests::spinTextNotANumber() {
    QFETCH(QLocale, locale);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    SpinHost host;
    host.Box->setLocale(locale);
    // The minimum is 5 and the starting value 7, so a box that fell back on its minimum instead of
    // its last number would be caught.
    host.Box->MinValue = 5.0f;
    host.Box->MaxValue = 10.0f;
    host.Box->Increment = 0.1f;
    host.Box->SetValue(7.0f);
    QVERIFY(ShowActive(host.Window));
    TypeInto(*host.Box, typed);
    QCOMPARE(host.Box->text(), typed);
    QVERIFY(!host.Box->HasNumber());
    QStringList textAtExit;
    connect(host.Box, &TSSpinEdit::editingExited, host.Box, [&] { textAtExit << host.Box->text(); });
    QTest::keyClick(host.Box, Qt::Key_Tab);
    QVERIFY(host.Other->hasFocus());
    // Comparing the whole list checks two things: the exit signal came exactly once, and the old
    // number was back in the box by then. A number out of range is treated the other way round, as
    // spinFocusOutCorrects shows: there the correction follows the signal.
    QCOMPARE(textAtExit, QStringList{kept});
    QCOMPARE(host.Box->text(), kept);
    QCOMPARE(host.Box->Value(), 7.0f);
}

void DialogTests::spinFocusOutCorrects_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("above the maximum") << "250" << "100.00";
    QTest::newRow("below the minimum") << "-5" << "0.00";
    QTest::newRow("in range stays as typed") << "42.5" << "42.5";
    // A limit belongs to the range, so "100" is left alone and does not become "100.00". Only a
    // text that needs correcting is written anew.
    QTest::newRow("the maximum itself") << "100" << "100";
}

void DialogTests::spinFocusOutCorrects() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    SpinHost host;
    host.Box->Increment = 0.1f;
    QVERIFY(ShowActive(host.Window));
    TypeInto(*host.Box, typed);
    QCOMPARE(host.Box->text(), typed);  // not corrected while typing
    QStringList textAtExit;
    connect(host.Box, &TSSpinEdit::editingExited, host.Box, [&] { textAtExit << host.Box->text(); });
    QTest::keyClick(host.Box, Qt::Key_Tab);
    QVERIFY(host.Other->hasFocus());
    // The exit signal comes first, with the text as typed; then the box
    // corrects it.
    QCOMPARE(textAtExit, QStringList{typed});
    QCOMPARE(host.Box->text(), shown);
}

// A paste is taken whole or not at all: dropping the characters the box
// does not take would make another number of it.
void DialogTests::spinPaste_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("text");
    QTest::newRow("a number") << "2.5" << "2.5";
    QTest::newRow("a comma number") << "2,5" << "2,5";
    QTest::newRow("letters inside") << "1x2.5" << "7";
    QTest::newRow("a unit after") << "2.5 kg" << "7";
    QTest::newRow("two points") << "1.2.5" << "7";
    QTest::newRow("a sign inside") << "1-2" << "7";
}

void DialogTests::spinPaste() {
    QFETCH(QString, pasted);
    QFETCH(QString, text);
    SpinHost host;
    QVERIFY(ShowActive(host.Window));
    TypeInto(*host.Box, QStringLiteral("7"));
    // With everything selected, an accepted paste replaces the 7 and a refused one leaves it, so
    // "7" in the table means refused. A cursor behind the 7 would have mixed both texts.
    host.Box->selectAll();
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(host.Box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(host.Box->text(), text);
}

// EditorEnabled blocks changes made by typing, deleting and pasting, but not by stepping.
// setReadOnly, tested next, blocks the steps as well.
void DialogTests::spinEditorDisabled() {
    SpinHost host;
    host.Box->EditorEnabled = false;
    host.Box->SetValue(5.0f);
    QVERIFY(ShowActive(host.Window));
    host.Box->setFocus();
    // Puts the cursor at the end with nothing selected, so that Backspace would have a character
    // to remove if it were let through. The Home key before Delete serves the same purpose at the
    // other end.
    host.Box->end(false);
    QTest::keyClicks(host.Box, QStringLiteral("12"));
    QTest::keyClick(host.Box, Qt::Key_Backspace);
    QTest::keyClick(host.Box, Qt::Key_Home);
    QTest::keyClick(host.Box, Qt::Key_Delete);
    QGuiApplication::clipboard()->setText(QStringLiteral("9"));
    QTest::keyClick(host.Box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(host.Box->text(), QStringLiteral("5.0"));
    // Stepping still works.
    QTest::keyClick(host.Box, Qt::Key_Up);
    // The increment is still the default of 1, so the text has one decimal and goes from 5.0 to
    // 6.0, then by two clicks to 4.0.
    QCOMPARE(host.Box->text(), QStringLiteral("6.0"));
    QTest::mouseClick(host.Box->DownButton(), Qt::LeftButton);
    QTest::mouseClick(host.Box->DownButton(), Qt::LeftButton);
    QCOMPARE(host.Box->text(), QStringLiteral("4.0"));
}

void DialogTests::spinReadOnlyDoesNotStep() {
    SpinHost host;
    host.Box->SetValue(5.0f);
    host.Box->setReadOnly(true);
    QVERIFY(ShowActive(host.Window));
    QSignalSpy upSpy(host.Box, &TSSpinEdit::upClicked);
    QTest::mouseClick(host.Box->UpButton(), Qt::LeftButton);
    host.Box->setFocus();
    QTest::keyClick(host.Box, Qt::Key_Up);
    QCOMPARE(host.Box->text(), QStringLiteral("5.0"));
    // A read-only box does not even send the signal, unlike a box at its limit, which sends it and
    // keeps its value.
    QCOMPARE(upSpy.count(), 0);
}

void DialogTests::spinTransfer_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<float>("scale");
    QTest::addColumn<float>("value");
    QTest::newRow("in range") << "4" << 0.0f << 10.0f << 2.0f << 2.0f;
    // Reading clamps first and divides by the scale afterwards: 12 becomes 10, and 10 / 2 gives 5.
    // The other order would give 6, which fits the range of 0 to 10 and would go unnoticed.
    QTest::newRow("above the range") << "12" << 0.0f << 10.0f << 2.0f << 5.0f;
    QTest::newRow("below the range") << "-3" << 0.0f << 10.0f << 1.0f << 0.0f;
    // Equal limits switch the clamping off here as well, so 12 / 2 gives 6.
    QTest::newRow("no range") << "12" << 10.0f << 10.0f << 2.0f << 6.0f;
    QTest::newRow("German separator") << "2,5" << 0.0f << 10.0f << 0.5f << 5.0f;
}

void DialogTests::spinTransfer() {
    QFETCH(QString, text);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(float, scale);
    QFETCH(float, value);
    TSSpinEdit box;
    box.setLocale(QLocale(QLocale::German, QLocale::Germany));
    box.MinValue = min;
    box.MaxValue = max;
    box.setText(text);
    // No row expects -1, so a transfer that leaves the variable untouched fails the comparison.
    float v = -1.0f;
    // The third argument sets the direction: false reads the box into the variable, true writes
    // the variable into the box.
    SpinTransfer(v, box, false, scale);
    QCOMPARE(v, value);
    QCOMPARE(box.text(), text);  // reading changes nothing

    // Into the control: the value times the scale, clamped and formatted.
    box.Increment = 0.1f;
    box.MinValue = 0.0f;
    box.MaxValue = 100.0f;
    float shown = 1.5f;
    SpinTransfer(shown, box, true, 10.0f);
    QCOMPARE(box.text(), QStringLiteral("15,00"));
    QCOMPARE(shown, 1.5f);
}

// --- erosion factor dialog -------------------------------------------------------

// The dialog shows what its owner calculates for each factor tried, and
// nothing else: the factors asked for, the erosion kept, the caption shown.
void DialogTests::erosionAsksItsOwner() {
    FakePrompts prompts;
    // Declared before the dialog because the dialog's callback writes to it by reference, so it
    // has to outlive the dialog.
    std::vector<float> asked;
    TFrmAdjFac dialog(prompts, [&](float Factor) {
        asked.push_back(Factor);
        return 2.5f * Factor;
    });
    QString first, stepped;
    // The callback must be queued before Execute is called. It receives the dialog, acts as the
    // user, and returns the result the dialog was closed with.
    prompts.Dialogs.push_back([&](QDialog& d) {
        if (!ShowActive(d)) return -1;
        first = dialog.Lbl_Erosion->text();
        QTest::mouseClick(dialog.SSE_AdjFac->UpButton(), Qt::LeftButton);
        stepped = dialog.Lbl_Erosion->text();
        QTest::mouseClick(dialog.BtnOK, Qt::LeftButton);
        return d.result();
    });
    float f = 1.0f;
    QVERIFY(dialog.Execute(f));
    QCOMPARE(first, QStringLiteral("Calculated Erosion = 2 kg/ha/yr)"));  // 2.5, half to even
    QCOMPARE(stepped, QStringLiteral("Calculated Erosion = 3 kg/ha/yr)"));  // 1.1 x 2.5 = 2.75
    // The exact number of calls is left open, so the dialog may ask for the same factor twice.
    // What counts is that it starts with the factor it was given and ends with the one it returns.
    QVERIFY(asked.size() >= 2);
    QCOMPARE(asked.front(), 1.0f);
    QCOMPARE(asked.back(), 1.1f);
    QCOMPARE(dialog.Erosion, 2.5f * 1.1f);
    QCOMPARE(f, 1.1f);
}

void DialogTests::erosionDialogControls() {
    FakePrompts prompts;
    TFrmAdjFac dialog(prompts, FarmErosion());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Erosion factor"));
    const struct {
        const char* Name;
        // Before Execute, the erosion label carries only its heading and no figure.
        QString Text;
    } labels[] = {{"Label1", "Enter Adjustment factor:"}, {"Lbl_Erosion", "Calculated Erosion"}};
    for (const auto& l : labels) {
        auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(l.Name));
        // On failure QVERIFY2 leaves the test, so the next line does not use a null pointer, and
        // the message names the control that was not found.
        QVERIFY2(label != nullptr, l.Name);
        QCOMPARE(label->text(), l.Text);
    }
    const struct {
        const char* Name;
        QString Text;
    } buttons[] = {{"BtnOK", "OK"}, {"BtnCancel", "Cancel"}};
    for (const auto& b : buttons) {
        auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(b.Name));
        QVERIFY2(button != nullptr, b.Name);
        QCOMPARE(button->text(), b.Text);
    }
    auto* box = dialog.findChild<TSSpinEdit*>(QStringLiteral("SSE_AdjFac"));
    QVERIFY(box != nullptr);
    QCOMPARE(box->Increment, 0.1f);
    QCOMPARE(box->MinValue, 0.0f);
    QCOMPARE(box->MaxValue, 100.0f);
}

void DialogTests::erosionOpen_data() {
    QTest::addColumn<float>("factor");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<float>("used");  // the factor the label and OK take
    QTest::newRow("factor 1") << 1.0f << "1.00" << 1.0f;
    QTest::newRow("factor 0") << 0.0f << "0.00" << 0.0f;
    QTest::newRow("factor 2.5") << 2.5f << "2.50" << 2.5f;
    // The factor is clamped on opening, and OK returns the clamped one: a caller that passes 250
    // gets 100 back, even though the user changed nothing.
    QTest::newRow("factor 250") << 250.0f << "100.00" << 100.0f;
    QTest::newRow("negative factor") << -1.0f << "0.00" << 0.0f;
}

void DialogTests::erosionOpen() {
    QFETCH(float, factor);
    QFETCH(QString, shown);
    QFETCH(float, used);
    FakePrompts prompts;
    TFrmAdjFac dialog(prompts, FarmErosion());
    // The callback only collects. A failing QCOMPARE would try to return without a value from a
    // lambda that must give an int, so the comparisons wait until after Execute.
    QString boxText;
    QString label;
    bool boxHasFocus = false;
    bool textFits = false;
    prompts.Dialogs.push_back([&](QDialog& d) {
        if (!ShowActive(d)) return -1;
        boxText = dialog.SSE_AdjFac->text();
        label = dialog.Lbl_Erosion->text();
        boxHasFocus = dialog.SSE_AdjFac->hasFocus();
        // The text fits beside the up/down button.
        const TSSpinEdit& box = *dialog.SSE_AdjFac;
        // The text may reach up to four pixels before the button.
        textFits = box.fontMetrics().horizontalAdvance(box.text()) <= box.UpButton()->geometry().left() - 4;
        QTest::mouseClick(dialog.BtnOK, Qt::LeftButton);
        return d.result();
    });
    float f = factor;
    QVERIFY(dialog.Execute(f));
    QCOMPARE(boxText, shown);
    QCOMPARE(label, ExpectedCaption(used));
    QVERIFY(boxHasFocus);
    QVERIFY(textFits);
    QCOMPARE(f, used);
    QCOMPARE(dialog.Erosion, farm_->CalcErosion(used));
}

void DialogTests::erosionStepsRecompute() {
    FakePrompts prompts;
    TFrmAdjFac dialog(prompts, FarmErosion());
    struct Seen {
        QString Box;
        QString Label;
        float Erosion;
    };
    std::vector<Seen> seen;
    prompts.Dialogs.push_back([&](QDialog& d) {
        if (!ShowActive(d)) return -1;
        const auto look = [&] {
            seen.push_back({dialog.SSE_AdjFac->text(), dialog.Lbl_Erosion->text(), dialog.Erosion});
        };
        look();
        QTest::mouseClick(dialog.SSE_AdjFac->UpButton(), Qt::LeftButton);
        look();
        QTest::keyClick(dialog.SSE_AdjFac, Qt::Key_Up);
        look();
        // Three steps down from 10.20 with a single look after them, mixing click and keys, bring
        // the box to 9.90, below where it started.
        QTest::mouseClick(dialog.SSE_AdjFac->DownButton(), Qt::LeftButton);
        QTest::keyClick(dialog.SSE_AdjFac, Qt::Key_Down);
        QTest::keyClick(dialog.SSE_AdjFac, Qt::Key_Down);
        look();
        QTest::mouseClick(dialog.BtnOK, Qt::LeftButton);
        return d.result();
    });
    // Ten is far from both limits, so no step is cut short, and each should change the erosion.
    float f = 10.0f;
    QVERIFY(dialog.Execute(f));
    const struct {
        QString Box;
        float Factor;
    } expected[] = {{"10.00", 10.0f}, {"10.10", 10.1f}, {"10.20", 10.2f}, {"9.90", 9.9f}};
    // The sizes are compared first because the loop indexes expected by the length of seen. This
    // also fails the test if the callback gave up early and recorded nothing.
    QCOMPARE(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        QCOMPARE(seen[i].Box, expected[i].Box);
        QCOMPARE(seen[i].Erosion, farm_->CalcErosion(expected[i].Factor));
        QCOMPARE(seen[i].Label, ExpectedCaption(expected[i].Factor));
    }
    // Each step changed the erosion at once.
    for (std::size_t i = 1; i < seen.size(); ++i) QVERIFY(seen[i].Erosion != seen[i - 1].Erosion);
    QCOMPARE(f, 9.9f);
}

void DialogTests::erosionStepsStopAtLimits_data() {
    QTest::addColumn<float>("factor");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("shown");
    QTest::newRow("up at 100") << 100.0f << true << "100.00";
    QTest::newRow("down at 0") << 0.0f << false << "0.00";
}

void DialogTests::erosionStepsStopAtLimits() {
    QFETCH(float, factor);
    QFETCH(bool, up);
    QFETCH(QString, shown);
    FakePrompts prompts;
    TFrmAdjFac dialog(prompts, FarmErosion());
    QString boxText;
    QString label;
    prompts.Dialogs.push_back([&](QDialog& d) {
        if (!ShowActive(d)) return -1;
        QTest::mouseClick(up ? dialog.SSE_AdjFac->UpButton() : dialog.SSE_AdjFac->DownButton(), Qt::LeftButton);
        boxText = dialog.SSE_AdjFac->text();
        label = dialog.Lbl_Erosion->text();
        QTest::mouseClick(dialog.BtnOK, Qt::LeftButton);
        return d.result();
    });
    float f = factor;
    QVERIFY(dialog.Execute(f));
    QCOMPARE(boxText, shown);
    // The click at the limit must not disturb the label either: it still has to show the erosion
    // of the limit itself.
    QCOMPARE(label, ExpectedCaption(factor));
    QCOMPARE(f, factor);
}

void DialogTests::erosionTypedValue_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("leave");  // "tab", "ok" (click OK) or "enter"
    QTest::addColumn<QString>("shown");  // the box after the focus left it
    QTest::addColumn<float>("factor");
    QTest::newRow("tab away") << "2.5" << "tab" << "2.5" << 2.5f;
    QTest::newRow("click OK") << "3.7" << "ok" << "3.7" << 3.7f;
    QTest::newRow("enter") << "4.2" << "enter" << "4.2" << 4.2f;
    QTest::newRow("above 100, tab away") << "250" << "tab" << "100.00" << 100.0f;
    // Enter confirms without moving the focus, so the correction on leaving the box does not take
    // place and "250" stays visible. The factor is clamped all the same, so 100 is returned. With
    // Tab, in the row above, the box itself is corrected to "100.00".
    QTest::newRow("above 100, enter") << "250" << "enter" << "250" << 100.0f;
    QTest::newRow("comma, tab away") << "1,5" << "tab" << "1,5" << 1.5f;
    QTest::newRow("comma, enter") << "2,25" << "enter" << "2,25" << 2.25f;
    // Not a number: the box shows the factor it had, and that is used.
    QTest::newRow("emptied box") << "" << "tab" << "1.00" << 1.0f;
    QTest::newRow("a thousand or one") << "1,000" << "tab" << "1.00" << 1.0f;
    // The click takes the focus from the box first, which brings back "1.00", and OK then accepts
    // that number.
    QTest::newRow("a sign alone, click OK") << "-" << "ok" << "1.00" << 1.0f;
}

void DialogTests::erosionTypedValue() {
    QFETCH(QString, typed);
    QFETCH(QString, leave);
    QFETCH(QString, shown);
    QFETCH(float, factor);
    FakePrompts prompts;
    TFrmAdjFac dialog(prompts, FarmErosion());
    QString labelWhileTyping;
    QString labelAfter;
    QString boxAfter;
    prompts.Dialogs.push_back([&](QDialog& d) {
        if (!ShowActive(d)) return -1;
        TypeInto(*dialog.SSE_AdjFac, typed);
        labelWhileTyping = dialog.Lbl_Erosion->text();
        if (leave == QLatin1String("tab")) {
            QTest::keyClick(dialog.SSE_AdjFac, Qt::Key_Tab);
            labelAfter = dialog.Lbl_Erosion->text();
            boxAfter = dialog.SSE_AdjFac->text();
            QTest::mouseClick(dialog.BtnOK, Qt::LeftButton);
        } else if (leave == QLatin1String("ok")) {
            QTest::mouseClick(dialog.BtnOK, Qt::LeftButton);
            labelAfter = dialog.Lbl_Erosion->text();
            boxAfter = dialog.SSE_AdjFac->text();
        } else {
            QTest::keyClick(dialog.SSE_AdjFac, Qt::Key_Return);
            labelAfter = dialog.Lbl_Erosion->text();
            boxAfter = dialog.SSE_AdjFac->text();
        }
        return d.result();
    });
    float f = 1.0f;
    QVERIFY(dialog.Execute(f));
    // Typing alone does not recompute; leaving the box or confirming does.
    QCOMPARE(labelWhileTyping, ExpectedCaption(1.0f));
    QCOMPARE(labelAfter, ExpectedCaption(factor));
    QCOMPARE(boxAfter, shown);
    QCOMPARE(f, factor);
}

// Enter with a text that is not a number does not close the dialog: the
// box shows its factor again, and a second Enter takes that.
void DialogTests::erosionEnterRefusesWhatIsNotANumber() {
    FakePrompts prompts;
    TFrmAdjFac dialog(prompts, FarmErosion());
    bool openAfterFirstEnter = false;
    QString boxAfterFirstEnter;
    prompts.Dialogs.push_back([&](QDialog& d) {
        if (!ShowActive(d)) return -1;
        TypeInto(*dialog.SSE_AdjFac, QStringLiteral("-"));
        QTest::keyClick(dialog.SSE_AdjFac, Qt::Key_Return);
        // Both halves are needed: the window is still open, and the result is still the Rejected
        // that ShowActive set, so nothing has accepted the dialog behind the scenes.
        openAfterFirstEnter = d.isVisible() && d.result() == QDialog::Rejected;
        boxAfterFirstEnter = dialog.SSE_AdjFac->text();
        QTest::keyClick(dialog.SSE_AdjFac, Qt::Key_Return);
        return d.result();
    });
    float f = 3.0f;
    QVERIFY(dialog.Execute(f));
    QVERIFY(openAfterFirstEnter);
    QCOMPARE(boxAfterFirstEnter, QStringLiteral("3.00"));
    QCOMPARE(f, 3.0f);
    QCOMPARE(dialog.Lbl_Erosion->text(), ExpectedCaption(3.0f));
}

void DialogTests::erosionCancelKeepsFactor_data() {
    QTest::addColumn<QString>("how");  // "button", "escape" or "close"
    QTest::newRow("Cancel button") << "button";
    QTest::newRow("Escape key") << "escape";
    QTest::newRow("window closed") << "close";
}

void DialogTests::erosionCancelKeepsFactor() {
    QFETCH(QString, how);
    FakePrompts prompts;
    TFrmAdjFac dialog(prompts, FarmErosion());
    // A first use accepted, so that the second starts from a dialog that was
    // closed with OK before.
    prompts.Dialogs.push_back([&](QDialog& d) {
        if (!ShowActive(d)) return -1;
        QTest::mouseClick(dialog.BtnOK, Qt::LeftButton);
        return d.result();
    });
    float first = 3.0f;
    QVERIFY(dialog.Execute(first));
    prompts.Dialogs.push_back([&](QDialog& d) {
        if (!ShowActive(d)) return -1;
        // One change by a step and one by typing, so that Cancel has to discard both kinds.
        QTest::mouseClick(dialog.SSE_AdjFac->UpButton(), Qt::LeftButton);
        TypeInto(*dialog.SSE_AdjFac, QStringLiteral("7.5"));
        if (how == QLatin1String("button")) {
            QTest::mouseClick(dialog.BtnCancel, Qt::LeftButton);
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(dialog.SSE_AdjFac, Qt::Key_Escape);
        } else {
            // QDialog treats a close as a rejection, so this way should end like the Cancel
            // button.
            d.close();
        }
        return d.result();
    });
    float f = 1.5f;
    QVERIFY(!dialog.Execute(f));
    // The three factors differ on purpose: 3.0 left over from the first use or 7.5 from the typing
    // would both show up here.
    QCOMPARE(f, 1.5f);
    QVERIFY(!dialog.isVisible());
}

// --- site defaults dialog ----------------------------------------------------------

void DialogTests::defaultsGroupsAndItems() {
    FakePrompts prompts;
    TDefaultForm dialog(prompts);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Site Defaults"));
    for (const GroupTexts& g : kGroups) {
        auto* group = dialog.findChild<TRadioGroup*>(QString::fromLatin1(g.Name));
        QVERIFY2(group != nullptr, g.Name);
        QCOMPARE(group->title(), QString::fromLatin1(g.Caption));
        // Checked before the loop, which uses the same index for the buttons and for the expected
        // texts.
        QCOMPARE(group->Count(), g.Items.size());
        for (int i = 0; i < group->Count(); ++i) QCOMPARE(group->Button(i)->text(), g.Items[i]);
    }
    const struct {
        const char* Name;
        // The ampersand marks the letter that works with Alt and is not shown as such.
        QString Text;
    } buttons[] = {{"Btn_OK", "&OK"}, {"Btn_Cancel", "&Cancel"}};
    for (const auto& b : buttons) {
        auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(b.Name));
        QVERIFY2(button != nullptr, b.Name);
        QCOMPARE(button->text(), b.Text);
    }
}

void DialogTests::defaultsShowChoice_data() {
    QTest::addColumn<SiteChoice>("choice");
    // The braces of SiteChoice do not follow this order: the soil reaction is their sixth value
    // but the fifth text here. Climate, slope and reaction count from 1, the others from 0. In the
    // mixed row, {4, 3, 1, 1, 1, 3, 0}, climate 4 is the fourth item, "Highland humid", drainage 1
    // the second, "Imperfect", and reaction 3 the third, "Neutral".
    QTest::addColumn<QStringList>("shown");  // in the order of kGroups
    QTest::newRow("default") << SiteChoice{}
                             << QStringList{"Lowland subhumid", "Gentle", "Free", "Medium textured", "Acid",
                                            "Felsic", "Intermediate"};
    QTest::newRow("first classes") << SiteChoice{1, 1, 0, 0, 0, 1, 0}
                                   << QStringList{"Lowland humid", "Flat", "Free", "Medium textured",
                                                  "Strongly acid", "Felsic", "Low"};
    QTest::newRow("last classes") << SiteChoice{7, 4, 2, 2, 2, 4, 2}
                                  << QStringList{"Temperate", "Steep", "Poor", "Clayey", "Alkaline", "Mafic", "High"};
    QTest::newRow("mixed") << SiteChoice{4, 3, 1, 1, 1, 3, 0}
                           << QStringList{"Highland humid", "Moderate", "Imperfect", "Sandy", "Neutral",
                                          "Intermediate", "Low"};
}

void DialogTests::defaultsShowChoice() {
    QFETCH(SiteChoice, choice);
    QFETCH(QStringList, shown);
    FakePrompts prompts;
    TDefaultForm dialog(prompts);
    QStringList checked;
    prompts.Dialogs.push_back([&](QDialog& d) {
        for (const GroupTexts& g : kGroups) {
            QStringList on;
            for (QRadioButton* b : d.findChild<TRadioGroup*>(QString::fromLatin1(g.Name))->findChildren<QRadioButton*>()) {
                if (b->isChecked()) on << b->text();
            }
            // Joining the checked texts exposes both kinds of error: a group with two items
            // checked gives "Flat|Steep", and a group with none gives an empty text. Neither
            // matches the table.
            checked << on.join(QLatin1Char('|'));
        }
        return int(QDialog::Rejected);
    });
    SiteChoice c = choice;
    QVERIFY(!dialog.Execute(c));
    QCOMPARE(checked, shown);
}

void DialogTests::defaultsOkWithoutChange() {
    FakePrompts prompts;
    TDefaultForm dialog(prompts);
    // All three go through the same dialog, so each Execute has to load its own choice; buttons
    // left from the round before would come back as a wrong result. The values include the lowest
    // and highest classes, where mixing up counting from 0 and from 1 would show.
    const SiteChoice choices[] = {SiteChoice{}, SiteChoice{7, 4, 2, 2, 2, 4, 2}, SiteChoice{3, 1, 1, 2, 0, 1, 0}};
    for (const SiteChoice& start : choices) {
        prompts.Dialogs.push_back([&](QDialog& d) {
            if (!ShowActive(d)) return -1;
            QTest::mouseClick(dialog.Btn_OK, Qt::LeftButton);
            return d.result();
        });
        SiteChoice c = start;
        QVERIFY(dialog.Execute(c));
        QCOMPARE(c, start);
    }
}

void DialogTests::defaultsChosenByClicks() {
    FakePrompts prompts;
    TDefaultForm dialog(prompts);
    const struct {
        const char* Group;
        const char* Item;
    } clicks[] = {{"RG_Climate", "Temperate"}, {"RG_Slope", "Steep"},      {"RG_Drain", "Poor"},
                  {"RG_SMaterial", "Mafic"},   {"RG_Texture", "Clayey"}, {"RG_Reaction", "Alkaline"},
                  {"RG_SFert", "High"}};
    bool allFound = true;
    prompts.Dialogs.push_back([&](QDialog& d) {
        if (!ShowActive(d)) return -1;
        for (const auto& c : clicks) {
            QRadioButton* b = ItemButton(d, c.Group, QString::fromLatin1(c.Item));
            if (b == nullptr) {
                // A missing item is noted and skipped, so that ClickItem does not get a null
                // pointer. The test then fails on allFound after the dialog has closed.
                allFound = false;
                continue;
            }
            ClickItem(b);
        }
        QTest::mouseClick(dialog.Btn_OK, Qt::LeftButton);
        return d.result();
    });
    SiteChoice c;
    QVERIFY(dialog.Execute(c));
    QVERIFY(allFound);
    // Each value differs from the default choice that c starts with, so a group whose click had no
    // effect cannot pass.
    const SiteChoice expected{7, 4, 2, 2, 2, 4, 2};
    QCOMPARE(c, expected);
    // Checked by name as well, because the comparison above would not tell which field is wrong.
    // "Temperate" is the seventh climate and is stored as 7, while "Poor" is the third drainage
    // class and is stored as 2.
    QCOMPARE(c.Climate, 7);
    QCOMPARE(c.Slope, 4);
    QCOMPARE(c.Drain, 2);
    QCOMPARE(c.SMaterial, 2);
    QCOMPARE(c.Texture, 2);
    QCOMPARE(c.Reaction, 4);
    QCOMPARE(c.SFert, 2);
}

void DialogTests::defaultsCancelKeepsChoice_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "button";
    QTest::newRow("Escape key") << "escape";
    QTest::newRow("window closed") << "close";
}

void DialogTests::defaultsCancelKeepsChoice() {
    QFETCH(QString, how);
    FakePrompts prompts;
    TDefaultForm dialog(prompts);
    // First accepted, so that a later cancel starts from an OK result.
    prompts.Dialogs.push_back([&](QDialog& d) {
        if (!ShowActive(d)) return -1;
        QTest::mouseClick(dialog.Btn_OK, Qt::LeftButton);
        return d.result();
    });
    SiteChoice first;
    QVERIFY(dialog.Execute(first));
    bool changed = false;
    prompts.Dialogs.push_back([&](QDialog& d) {
        if (!ShowActive(d)) return -1;
        ClickItem(ItemButton(d, "RG_Climate", QStringLiteral("Temperate")));
        ClickItem(ItemButton(d, "RG_SFert", QStringLiteral("High")));
        // Proves that the clicks took effect; otherwise Cancel would have nothing to discard and
        // the test would pass for no reason. ItemIndex counts from 0, so "Temperate" is 6 here but
        // 7 in SiteChoice.
        changed = dialog.RG_Climate->ItemIndex() == 6 && dialog.RG_SFert->ItemIndex() == 2;
        if (how == QLatin1String("button")) {
            QTest::mouseClick(dialog.Btn_Cancel, Qt::LeftButton);
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(ItemButton(d, "RG_SFert", QStringLiteral("High")), Qt::Key_Escape);
        } else {
            d.close();
        }
        return d.result();
    });
    // Unlike both the default choice accepted before and the items clicked, so a leftover of
    // either would be noticed.
    const SiteChoice start{3, 2, 1, 0, 2, 3, 0};
    SiteChoice c = start;
    QVERIFY(!dialog.Execute(c));
    QVERIFY(changed);
    QCOMPARE(c, start);
    QVERIFY(!dialog.isVisible());
}

void DialogTests::defaultsLayout() {
    FakePrompts prompts;
    TDefaultForm dialog(prompts);
    // Shown directly, without Execute, since only positions are measured. They are settled once
    // the layout has been applied to the visible window.
    QVERIFY(ShowActive(dialog));
    // A geometry is relative to the parent of the control, so comparing two of them makes sense
    // only while the controls share a parent. Moving a group into a container of its own would
    // break these checks.
    const auto geometry = [&](const char* name) {
        return dialog.findChild<QWidget*>(QString::fromLatin1(name))->geometry();
    };
    // Columns: climate; slope over drainage; texture over reaction; parent
    // material over fertility.
    const char* columns[][2] = {{"RG_Climate", nullptr},
                                {"RG_Slope", "RG_Drain"},
                                {"RG_Texture", "RG_Reaction"},
                                {"RG_SMaterial", "RG_SFert"}};
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        const QRect top = geometry(columns[i][0]);
        if (columns[i][1] != nullptr) {
            const QRect below = geometry(columns[i][1]);
            QCOMPARE(below.left(), top.left());
            QVERIFY2(below.top() > top.bottom(), columns[i][1]);
        }
        // Each column must start to the right of where the upper group of the previous one ends,
        // so columns may not overlap.
        if (i > 0) QVERIFY2(top.left() > geometry(columns[i - 1][0]).right(), columns[i][0]);
    }
    // Every item is fully visible: no button is cut off by its group.
    for (const GroupTexts& g : kGroups) {
        auto* group = dialog.findChild<TRadioGroup*>(QString::fromLatin1(g.Name));
        for (int i = 0; i < group->Count(); ++i) {
            QRadioButton* b = group->Button(i);
            // A button's geometry is in its group's coordinates, so it is compared with the
            // group's own rect, which starts at 0, 0.
            QVERIFY2(group->rect().contains(b->geometry()), qPrintable(b->text()));
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
        }
    }
    // The buttons at the bottom right, OK before Cancel.
    const QRect ok = geometry("Btn_OK");
    const QRect cancel = geometry("Btn_Cancel");
    QVERIFY(ok.right() < cancel.left());
    QVERIFY(cancel.right() > geometry("RG_SMaterial").left());
    for (const GroupTexts& g : kGroups) QVERIFY2(ok.top() > geometry(g.Name).bottom(), g.Name);

    // Made as small as the user can: every caption stays whole.
    dialog.resize(1, 1);
    QTest::qWait(20);
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>()) {
        QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
        QVERIFY2(b->height() >= b->sizeHint().height(), qPrintable(b->text()));
    }
    for (TRadioGroup* g : dialog.findChildren<TRadioGroup*>())
        QVERIFY2(g->width() >= g->fontMetrics().horizontalAdvance(g->title()), qPrintable(g->title()));
}

// Tab goes from group to group in the order of the table and lands on the
// item each group has chosen (shown by its text), then OK and Cancel;
// Shift+Tab goes back the same way. An item chosen with the arrow keys is
// where Tab comes back to.
void DialogTests::defaultsTabOrder_data() {
    QTest::addColumn<SiteChoice>("choice");
    QTest::addColumn<QStringList>("chosen");  // in the tab order of the groups
    QTest::newRow("default") << SiteChoice{}
                             << QStringList{"Lowland subhumid", "Gentle", "Free", "Medium textured", "Acid", "Felsic",
                                            "Intermediate"};
    QTest::newRow("last classes") << SiteChoice{7, 4, 2, 2, 2, 4, 2}
                                  << QStringList{"Temperate", "Steep", "Poor", "Clayey", "Alkaline", "Mafic", "High"};
    QTest::newRow("mixed") << SiteChoice{4, 3, 1, 1, 1, 3, 0}
                           << QStringList{"Highland humid", "Moderate", "Imperfect", "Sandy", "Neutral",
                                          "Intermediate", "Low"};
}

void DialogTests::defaultsTabOrder() {
    QFETCH(SiteChoice, choice);
    QFETCH(QStringList, chosen);
    FakePrompts prompts;
    TDefaultForm dialog(prompts);
    const auto focusName = [] {
        QWidget* w = QApplication::focusWidget();
        if (w == nullptr) return QStringLiteral("(none)");
        // For a radio button the focus is described by its group and its text, such as "RG_Slope:
        // Flat", because the test has to know which item of the group Tab landed on.
        if (auto* b = qobject_cast<QRadioButton*>(w)) return w->parentWidget()->objectName() + ": " + b->text();
        return w->objectName();
    };
    // Notes the focus before each key press, so the first entry is the starting point and the last
    // key moves one stop beyond the final entry. The key goes to whichever control has the focus
    // at that moment.
    const auto walk = [&](Qt::Key key, int steps) {
        QStringList visited;
        for (int i = 0; i < steps; ++i) {
            visited << focusName();
            QTest::keyClick(QApplication::focusWidget(), key);
        }
        return visited;
    };
    QStringList forward, backward, afterArrow;
    prompts.Dialogs.push_back([&](QDialog& d) {
        if (!ShowActive(d)) return -1;
        // Seven groups and two buttons make nine stops, so nine Tabs visit each once and come back
        // to the first.
        forward = walk(Qt::Key_Tab, 9);
        // Now on the chosen climate again: back from there.
        backward = walk(Qt::Key_Backtab, 9);
        // The next slope with the arrow key; Tab on, Shift+Tab back.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The last slope has nothing below it, so from there the arrow goes up. Either way a
        // different item gets chosen, and Shift+Tab must come back to that one and not to the one
        // the dialog opened with.
        QTest::keyClick(QApplication::focusWidget(), choice.Slope == 4 ? Qt::Key_Up : Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        afterArrow << focusName();
        return int(QDialog::Rejected);
    });
    SiteChoice c = choice;
    QVERIFY(!dialog.Execute(c));
    const char* groups[] = {"RG_Climate", "RG_Slope", "RG_Drain", "RG_Texture", "RG_Reaction", "RG_SMaterial", "RG_SFert"};
    QStringList expected;
    for (std::size_t i = 0; i < std::size(groups); ++i) expected << QString::fromLatin1(groups[i]) + ": " + chosen[int(i)];
    expected << QStringLiteral("Btn_OK") << QStringLiteral("Btn_Cancel");
    QCOMPARE(forward, expected);
    // The way back also starts at the climate, then goes through Cancel, OK and the groups from
    // last to second. Hence the first entry is held back, the rest reversed, and the first put in
    // front again.
    QStringList back = expected.mid(1);
    std::reverse(back.begin(), back.end());
    back.prepend(expected.front());
    QCOMPARE(backward, back);
    const QStringList slopes{"Flat", "Gentle", "Moderate", "Steep"};
    // Slope counts from 1 and the list from 0, so the slope number is already the index of the
    // next item: 2 is "Gentle", and slopes[2] is "Moderate". For 4 the arrow went up, which also
    // gives slopes[2].
    const QString nextSlope = slopes[choice.Slope == 4 ? 2 : choice.Slope];
    QCOMPARE(afterArrow, QStringList{QStringLiteral("RG_Slope: ") + nextSlope});
}

// Supplies the main function, with the QApplication that widgets need. The moc output is included
// after it because a class with Q_OBJECT defined in a source file needs its generated code
// compiled in the same place.
QTEST_MAIN(DialogTests)
#include "dialog_tests.moc"
