/*
 * Builds a form of plain widgets and turns what they show into a TExtractOptions. The widgets hold
 * the state themselves, apart from the colour, which lives in Picked and is merely displayed. The
 * opener fills the form through the Set functions, and SetRegion matters most, since the region
 * boxes accept nothing but 0 until it has run. Options then gives the colour, the limits, the
 * region and the column spacing, while Placing and ValuesText tell whether the points go at X
 * values instead.
 */
#include "ExtractDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace plotpick {

TExtractDialog::TExtractDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("ExtractDialog"));
    setWindowTitle(QStringLiteral("Extract Curve"));

    ColourPanel = new QLabel(this);
    ColourPanel->setObjectName(QStringLiteral("ColourPanel"));
    ColourPanel->setMinimumSize(90, 22);
    ColourPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ColourPanel->setAlignment(Qt::AlignCenter);
    ToleranceEdit = AddSpin(QStringLiteral("ToleranceEdit"), 0, 255);
    ToleranceEdit->setValue(40);
    auto* colour = new QFormLayout;
    colour->addRow(QStringLiteral("Curve colour:"), ColourPanel);
    colour->addRow(QStringLiteral("Tolerance (0-255):"), ToleranceEdit);
    JumpEdit = AddSpin(QStringLiteral("JumpEdit"), 0, 1000);
    // The start value comes from a default TExtractOptions, so the dialog follows when that
    // default changes.
    JumpEdit->setValue(TExtractOptions{}.MaxJump);
    JumpEdit->setToolTip(QStringLiteral("Rows the curve may climb or fall per column where it is hidden; "
                                        "pieces of the colour further off (a legend) are left out"));
    colour->addRow(QStringLiteral("Largest jump (rows per column):"), JumpEdit);

    auto* region = new QGroupBox(QStringLiteral("Region (picture pixels)"), this);
    // The range 0 to 0 is a placeholder; SetRegion replaces it with the picture's bounds.
    LeftEdit = AddSpin(QStringLiteral("LeftEdit"), 0, 0);
    TopEdit = AddSpin(QStringLiteral("TopEdit"), 0, 0);
    RightEdit = AddSpin(QStringLiteral("RightEdit"), 0, 0);
    BottomEdit = AddSpin(QStringLiteral("BottomEdit"), 0, 0);
    auto* grid = new QGridLayout(region);
    grid->addWidget(new QLabel(QStringLiteral("Left:"), region), 0, 0);
    grid->addWidget(LeftEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Right:"), region), 0, 2);
    grid->addWidget(RightEdit, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Top:"), region), 1, 0);
    grid->addWidget(TopEdit, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Bottom:"), region), 1, 2);
    grid->addWidget(BottomEdit, 1, 3);

    auto* placing = new QGroupBox(QStringLiteral("Points"), this);
    // The four radio buttons share the parent placing, and that makes them exclude one another. A
    // button with another parent could stay checked beside them, and Placing and Options would
    // then disagree.
    StepButton = new QRadioButton(QStringLiteral("Every"), placing);
    StepButton->setObjectName(QStringLiteral("StepButton"));
    CountButton = new QRadioButton(QStringLiteral("Number of points:"), placing);
    CountButton->setObjectName(QStringLiteral("CountButton"));
    StepEdit = AddSpin(QStringLiteral("StepEdit"), 1, 10000);
    StepEdit->setValue(10);
    CountEdit = AddSpin(QStringLiteral("CountEdit"), 1, DataCapacity);
    CountEdit->setValue(20);
    WholeButton = new QRadioButton(QStringLiteral("At every whole unit of X"), placing);
    WholeButton->setObjectName(QStringLiteral("WholeButton"));
    ValuesButton = new QRadioButton(QStringLiteral("At the X values:"), placing);
    ValuesButton->setObjectName(QStringLiteral("ValuesButton"));
    ValuesEdit = new QLineEdit(placing);
    ValuesEdit->setObjectName(QStringLiteral("ValuesEdit"));
    ValuesEdit->setPlaceholderText(QStringLiteral("1990; 1995; 2000"));
    ValuesEdit->setToolTip(QStringLiteral("Separate the values by semicolons or spaces"));
    // textEdited fires when the user types but not on setText, so typing values selects their
    // button, while SetValues has to check it itself.
    connect(ValuesEdit, &QLineEdit::textEdited, ValuesButton, [this] { ValuesButton->setChecked(true); });
    StepButton->setChecked(true);
    auto* ways = new QGridLayout(placing);
    ways->addWidget(StepButton, 0, 0);
    ways->addWidget(StepEdit, 0, 1);
    ways->addWidget(new QLabel(QStringLiteral("pixel columns"), placing), 0, 2);
    ways->addWidget(CountButton, 1, 0);
    ways->addWidget(CountEdit, 1, 1);
    ways->addWidget(WholeButton, 2, 0, 1, 3);
    ways->addWidget(ValuesButton, 3, 0);
    ways->addWidget(ValuesEdit, 3, 1, 1, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->addLayout(colour);
    column->addWidget(region);
    column->addWidget(placing);
    column->addWidget(buttons);
    // Paints the panel for the initial Picked, opaque black, so that it matches what Options would
    // return before a colour is set.
    SetColour(Picked);
}

// The range is set here, before a caller sets a value, because QSpinBox clamps values to its
// current range, which is 0 to 99 by default: a step of 500 set first would end as 99. The box
// starts as a child of the dialog, and the layout it is added to moves it under its group box.
QSpinBox* TExtractDialog::AddSpin(const QString& Name, int Min, int Max) {
    auto* spin = new QSpinBox(this);
    spin->setObjectName(Name);
    spin->setRange(Min, Max);
    return spin;
}

void TExtractDialog::SetColour(QRgb Colour) {
    Picked = Colour;
    const QColor c = QColor::fromRgb(Colour);
    // name() has the form #rrggbb without alpha, which serves both as the label and as the style
    // sheet colour below.
    ColourPanel->setText(c.name());
    // Text in black or white, whichever reads on the colour.
    const QString ink = qGray(Colour) < 128 ? QStringLiteral("white") : QStringLiteral("black");
    // qGray weighs the channels 11, 16 and 5 out of 32. Pure red gives 255 * 11 / 32 = 87 and gets
    // white text; yellow gives 255 * 27 / 32 = 215 and gets black.
    ColourPanel->setStyleSheet(QStringLiteral("background: %1; color: %2").arg(c.name(), ink));
}

// The ranges must be set before the values, or the values would be clamped to the old ranges.
// QRect's right() and bottom() are the last pixels inside: bounds 800 wide from 0 allow 0 to 799,
// and a region edge at 900 becomes 799.
void TExtractDialog::SetRegion(const QRect& Region, const QRect& Bounds) {
    for (QSpinBox* s : {LeftEdit, RightEdit}) {
        s->setRange(Bounds.left(), Bounds.right());
    }
    for (QSpinBox* s : {TopEdit, BottomEdit}) {
        s->setRange(Bounds.top(), Bounds.bottom());
    }
    LeftEdit->setValue(Region.left());
    RightEdit->setValue(Region.right());
    TopEdit->setValue(Region.top());
    BottomEdit->setValue(Region.bottom());
}

// Selects the way of placing as well as its number. The box clamps the number, so a Step of 0
// becomes 1.
void TExtractDialog::SetStep(int Step) {
    StepButton->setChecked(true);
    StepEdit->setValue(Step);
}

void TExtractDialog::SetCount(int Count) {
    CountButton->setChecked(true);
    CountEdit->setValue(Count);
}

void TExtractDialog::SetWholeUnits() { WholeButton->setChecked(true); }

void TExtractDialog::SetValues(const QString& Text) {
    ValuesButton->setChecked(true);
    ValuesEdit->setText(Text);
}

void TExtractDialog::SetTolerance(int Tolerance) { ToleranceEdit->setValue(Tolerance); }

void TExtractDialog::SetMaxJump(int Rows) { JumpEdit->setValue(Rows); }

// Columns stands for both the step and the count; Options tells these two apart by which of XStep
// and Count is not 0.
TExtractDialog::TPlacing TExtractDialog::Placing() const {
    return WholeButton->isChecked() ? TPlacing::WholeUnits
                                    : ValuesButton->isChecked() ? TPlacing::Values : TPlacing::Columns;
}

QString TExtractDialog::ValuesText() const { return ValuesEdit->text(); }

TExtractOptions TExtractDialog::Options() const {
    TExtractOptions o;
    o.Color = Picked;
    o.Tolerance = ToleranceEdit->value();
    o.MaxJump = JumpEdit->value();
    // The user may enter the edges in either order: Left 300 and Right 100 give the region 100 to
    // 300.
    o.Left = std::min(LeftEdit->value(), RightEdit->value());
    o.Right = std::max(LeftEdit->value(), RightEdit->value());
    o.Top = std::min(TopEdit->value(), BottomEdit->value());
    o.Bottom = std::max(TopEdit->value(), BottomEdit->value());
    // At most one of XStep and Count is set. Both boxes start at 1, so 0 can only mean that this
    // way was not chosen; with whole units or typed values both are 0.
    o.XStep = StepButton->isChecked() ? StepEdit->value() : 0;
    o.Count = CountButton->isChecked() ? CountEdit->value() : 0;
    return o;
}

}  // namespace plotpick
