#include "Unit1.h"

#include "ExtractDlg.h"
#include "Loupe.h"
#include "PictureFile.h"
#include "PictureView.h"
#include "PointModel.h"
#include "ValueText.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSaveFile>
#include <QStatusBar>
#include <QTableView>
#include <QUndoStack>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace plotpick {

namespace {

constexpr std::array<double, 11> ZoomLevels = {0.25, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0};
constexpr int ActualSizeIndex = 2;
constexpr int WheelNotch = 120;  // angle delta of one wheel notch

const QString NotReadyText = QStringLiteral("not ready");
const QString ReadyText = QStringLiteral("ready");

QLabel* MakePanel(QWidget* Parent, const QString& Name, const QString& Text, int MinWidth) {
    auto* panel = new QLabel(Text, Parent);
    panel->setObjectName(Name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setTextFormat(Qt::PlainText);
    panel->setMargin(2);
    panel->setMinimumWidth(MinWidth);
    return panel;
}

QLabel* MakeLabel(QWidget* Parent, const QString& Name, const QString& Text) {
    auto* label = new QLabel(Text, Parent);
    label->setObjectName(Name);
    return label;
}

QPushButton* MakeButton(QWidget* Parent, const QString& Name, const QString& Caption) {
    auto* button = new QPushButton(Caption, Parent);
    button->setObjectName(Name);
    return button;
}

QLineEdit* MakeValueEdit(QWidget* Parent, const QString& Name) {
    auto* edit = new QLineEdit(Parent);
    edit->setObjectName(Name);
    edit->setPlaceholderText(QStringLiteral("0"));
    edit->setMaximumWidth(110);
    return edit;
}

}  // namespace

// One undoable step: the state before and after it. The change has been
// made when the step is pushed, so its first redo does nothing.
class TForm1::TChange : public QUndoCommand {
public:
    TChange(TForm1& Form, const QString& Text, TState Before, TState After)
        : QUndoCommand(Text), Form(Form), Before(std::move(Before)), After(std::move(After)) {}
    void undo() override { Form.Restore(Before); }
    void redo() override {
        if (JustMade) {
            JustMade = false;
            return;
        }
        Form.Restore(After);
    }

private:
    TForm1& Form;
    TState Before;
    TState After;
    bool JustMade = true;
};

template <typename F>
void TForm1::Change(const QString& Text, F Edit) {
    TState before = Capture();
    if (!Edit()) {
        return;
    }
    Undo->push(new TChange(*this, Text, std::move(before), Capture()));
    Saved = false;
    DataChanged();
}

TForm1::TState TForm1::Capture() const {
    return {Converter.DataName,
            Converter.Points(),
            PointMarks,
            {Converter.Origin, Converter.Top, Converter.Right},
            {Converter.OriginSet, Converter.TopSet, Converter.RightSet},
            RefMarks};
}

void TForm1::Restore(const TState& State) {
    Converter.SetName(State.Name);
    Converter.SetPoints(State.Values);
    PointMarks = State.Marks;
    Converter.Origin = State.Refs[OriginRef];
    Converter.Top = State.Refs[TopRef];
    Converter.Right = State.Refs[RightRef];
    Converter.OriginSet = State.RefSet[OriginRef];
    Converter.TopSet = State.RefSet[TopRef];
    Converter.RightSet = State.RefSet[RightRef];
    RefMarks = State.RefMarks;
    LooseMark.reset();
    Saved = false;
    Selected = std::min(Selected, Converter.Count - 1);
    if (Converter.Count > 0) {
        ShowValues(Converter.Data[static_cast<std::size_t>(Converter.Count - 1)]);
    } else {
        XValPanel->clear();
        YValPanel->clear();
    }
    DataChanged();
}

void TForm1::DataChanged() {
    RefreshMarks();
    RefreshPointList();
    NamePanel->setText(QString::fromStdString(Converter.DataName));
    SelectPoint(Selected);
}

TForm1::TForm1(TPrompts& Prompts, QWidget* Parent) : QMainWindow(Parent), Prompts(Prompts) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Dunby's Data Capture Program"));
    setCursor(Qt::CrossCursor);

    Image = new TPictureView;
    QImage empty(200, 200, QImage::Format_RGB32);
    empty.fill(Qt::white);
    Image->SetPicture(empty);
    ZoomIndex = ActualSizeIndex;
    connect(Image, &TPictureView::PictureMouseDown, this, &TForm1::PictureDown);
    connect(Image, &TPictureView::PictureMouseMove, this, &TForm1::PictureMove);
    connect(Image, &TPictureView::PictureMouseUp, this, &TForm1::PictureUp);
    connect(Image, &TPictureView::PictureMouseLeave, this, [this] { Loupe->hide(); });
    Image->installEventFilter(this);
    Undo = new QUndoStack(this);

    ScrollBox1 = new QScrollArea;
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setWidget(Image);
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScrollBox1->setBackgroundRole(QPalette::Dark);
    ScrollBox1->viewport()->installEventFilter(this);
    Loupe = new TLoupe(*Image, ScrollBox1->viewport());

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(BuildTopBar());
    column->addWidget(ScrollBox1, 1);
    column->addWidget(BuildCoordPanel());
    setCentralWidget(central);

    PointRows = new TPointModel(this);
    PointTable = new QTableView;
    PointTable->setObjectName(QStringLiteral("PointTable"));
    PointTable->setModel(PointRows);
    PointTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    PointTable->setSelectionMode(QAbstractItemView::SingleSelection);
    PointTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    PointTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    PointTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    PointTable->verticalHeader()->setDefaultSectionSize(PointTable->fontMetrics().height() + 6);
    PointTable->installEventFilter(this);
    connect(PointTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& Current) {
                if (Current.isValid() && Current.row() != Selected) {
                    SelectPoint(Current.row());
                }
            });
    PointDock = new QDockWidget(QStringLiteral("Points"), this);
    PointDock->setObjectName(QStringLiteral("PointDock"));
    PointDock->setWidget(PointTable);
    addDockWidget(Qt::RightDockWidgetArea, PointDock);
    BuildMenus();

    AxisDlg = new TAxisDialog(this);
    ExtractDlg = new TExtractDialog(this);
    ShowAxisType();
    ShowTitle();
    resize(1000, 600);
}

TForm1::~TForm1() = default;

QString TForm1::OpenFilter() {
    return QStringLiteral(
        "Pictures (*.BMP *.PNG *.JPG *.JPEG *.GIF);;Bitmap files (*.BMP);;PNG files (*.PNG);;"
        "JPEG files (*.JPG *.JPEG);;GIF files (*.GIF)");
}

QString TForm1::SaveFilter() { return QStringLiteral("Data file (*.DAT)"); }

QWidget* TForm1::BuildTopBar() {
    auto* bar = new QFrame;
    bar->setFrameStyle(QFrame::Panel | QFrame::Raised);
    bar->setCursor(Qt::ArrowCursor);
    NamePanel = MakePanel(bar, QStringLiteral("NamePanel"), QString(), 120);
    NamePanel->setFrameStyle(QFrame::NoFrame);
    NamePanel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ZoomPanel = MakePanel(bar, QStringLiteral("ZoomPanel"), QString(), 90);
    XAxisPanel = MakePanel(bar, QStringLiteral("XAxisPanel"), QString(), 100);
    YAxisPanel = MakePanel(bar, QStringLiteral("YAxisPanel"), QString(), 100);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 3, 6, 3);
    row->addWidget(NamePanel, 1);
    row->addWidget(ZoomPanel);
    row->addWidget(XAxisPanel);
    row->addWidget(YAxisPanel);
    ZoomPanel->setText(QStringLiteral("Zoom 100%"));
    return bar;
}

QWidget* TForm1::BuildCoordPanel() {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("CoordPanel"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setCursor(Qt::ArrowCursor);

    auto* coordinates = MakeLabel(panel, QStringLiteral("Label1"), QStringLiteral("Coordinates"));
    QFont bold = coordinates->font();
    bold.setBold(true);
    coordinates->setFont(bold);
    auto* start = MakeButton(panel, QStringLiteral("Button1"), QStringLiteral("Start"));
    ReadyPanel = MakePanel(panel, QStringLiteral("ReadyPanel"), NotReadyText, 90);
    ReadyPanel->setAlignment(Qt::AlignCenter);
    CurrentPanel = MakePanel(panel, QStringLiteral("CurrentPanel"), QString(), 90);
    CurrentPanel->setAlignment(Qt::AlignCenter);
    Xpanel = MakePanel(panel, QStringLiteral("Xpanel"), QString(), 60);
    YPanel = MakePanel(panel, QStringLiteral("YPanel"), QString(), 60);
    auto* origin = MakeButton(panel, QStringLiteral("OriginButton"), QStringLiteral("Origin"));
    auto* top = MakeButton(panel, QStringLiteral("TopButton"), QStringLiteral("Top"));
    auto* right = MakeButton(panel, QStringLiteral("RightButton"), QStringLiteral("Right"));
    EditX0 = MakeValueEdit(panel, QStringLiteral("EditX0"));
    EditXRight = MakeValueEdit(panel, QStringLiteral("EditXRight"));
    EditY0 = MakeValueEdit(panel, QStringLiteral("EditY0"));
    EditYTop = MakeValueEdit(panel, QStringLiteral("EditYTop"));
    EditXTop = MakeValueEdit(panel, QStringLiteral("EditXTop"));
    EditYRight = MakeValueEdit(panel, QStringLiteral("EditYRight"));
    AffineBox = new QCheckBox(QStringLiteral("Rotated axes (three points)"), panel);
    AffineBox->setObjectName(QStringLiteral("AffineBox"));
    AffineBox->setToolTip(QStringLiteral("Each reference point takes both its X and its Y value, "
                                         "so that a slightly rotated or skewed chart gives right numbers"));
    connect(AffineBox, &QCheckBox::toggled, this, &TForm1::AffineBoxClick);
    AffineBoxClick(false);
    XValPanel = MakePanel(panel, QStringLiteral("XValPanel"), QString(), 120);
    YValPanel = MakePanel(panel, QStringLiteral("YValPanel"), QString(), 120);

    connect(start, &QPushButton::clicked, this, &TForm1::SetPixelValue);
    connect(origin, &QPushButton::clicked, this, &TForm1::SetOriginMenuClick);
    connect(top, &QPushButton::clicked, this, &TForm1::SetTopMenuClick);
    connect(right, &QPushButton::clicked, this, &TForm1::SetRightMenuClick);

    // Three rows: the headings, then the X row and the Y row. The reference
    // buttons head the columns of their value edits.
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(8);
    grid->addWidget(coordinates, 0, 0, 1, 2);
    grid->addWidget(origin, 0, 2);
    grid->addWidget(top, 0, 3);
    grid->addWidget(right, 0, 4);
    grid->addWidget(MakeLabel(panel, QStringLiteral("Label2"), QStringLiteral("Values:")), 0, 6);
    grid->addWidget(start, 0, 8);
    grid->addWidget(MakeLabel(panel, QStringLiteral("Label4"), QStringLiteral("X:")), 1, 0);
    grid->addWidget(Xpanel, 1, 1);
    grid->addWidget(EditX0, 1, 2);
    grid->addWidget(EditXTop, 1, 3);
    grid->addWidget(EditXRight, 1, 4);
    grid->addWidget(EditYRight, 2, 4);
    grid->addWidget(AffineBox, 2, 9);
    grid->addWidget(XValPanel, 1, 6);
    grid->addWidget(ReadyPanel, 1, 8);
    grid->addWidget(MakeLabel(panel, QStringLiteral("Label5"), QStringLiteral("Y:")), 2, 0);
    grid->addWidget(YPanel, 2, 1);
    grid->addWidget(EditY0, 2, 2);
    grid->addWidget(EditYTop, 2, 3);
    grid->addWidget(YValPanel, 2, 6);
    grid->addWidget(CurrentPanel, 2, 8);
    grid->setColumnMinimumWidth(5, 12);
    grid->setColumnMinimumWidth(7, 12);
    grid->setColumnMinimumWidth(9, 12);
    grid->setColumnStretch(10, 1);
    return panel;
}

QAction* TForm1::AddItem(QMenu* Menu, const QString& Caption, const QString& Name,
                         void (TForm1::*Handler)()) {
    QAction* item = Menu->addAction(Caption);
    item->setObjectName(Name);
    connect(item, &QAction::triggered, this, Handler);
    return item;
}

void TForm1::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    bar->setCursor(Qt::ArrowCursor);

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    AddItem(file, QStringLiteral("&Open"), QStringLiteral("Open1"), &TForm1::Open1Click);
    AddItem(file, QStringLiteral("&Save"), QStringLiteral("Save1"), &TForm1::Save1Click);
    AddItem(file, QStringLiteral("&Export CSV..."), QStringLiteral("ExportCsv1"), &TForm1::ExportCsv1Click);
    AddItem(file, QStringLiteral("Export &Data File as CSV..."), QStringLiteral("ExportDataFile1"),
            &TForm1::ExportDataFile1Click);
    file->addSeparator();
    AddItem(file, QStringLiteral("E&xit"), QStringLiteral("Exit1"), &TForm1::Exit1Click);

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("Edit1"));
    AddItem(edit, QStringLiteral("&Copy"), QStringLiteral("Copy1"), &TForm1::Copy1Click);
    AddItem(edit, QStringLiteral("&Paste"), QStringLiteral("Paste1"), &TForm1::Paste1Click);
    AddItem(edit, QStringLiteral("Copy P&oints"), QStringLiteral("CopyPoints1"), &TForm1::CopyPoints1Click);
    edit->addSeparator();
    // The shortcuts belong to the window: they reach the points from the
    // picture, the point list and the buttons. A value edit keeps Ctrl+Z for
    // its own text while it has the focus; the menu items always reach the
    // points.
    QAction* undo = Undo->createUndoAction(this, QStringLiteral("&Undo"));
    undo->setObjectName(QStringLiteral("Undo1"));
    undo->setShortcut(QKeySequence::Undo);
    edit->addAction(undo);
    QAction* redo = Undo->createRedoAction(this, QStringLiteral("&Redo"));
    redo->setObjectName(QStringLiteral("Redo1"));
    redo->setShortcuts({QKeySequence(QKeySequence::Redo), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    edit->addAction(redo);
    AddItem(edit, QStringLiteral("&Delete Point"), QStringLiteral("DeletePoint1"), &TForm1::DeletePoint1Click);

    QMenu* coordinates = bar->addMenu(QStringLiteral("&Coordinates"));
    coordinates->setObjectName(QStringLiteral("Coordinates1"));
    AddItem(coordinates, QStringLiteral("Set &Origin"), QStringLiteral("SetOriginMenu"), &TForm1::SetOriginMenuClick);
    AddItem(coordinates, QStringLiteral("Set &Top"), QStringLiteral("SetTopMenu"), &TForm1::SetTopMenuClick);
    AddItem(coordinates, QStringLiteral("Set &Right"), QStringLiteral("SetRightMenu"), &TForm1::SetRightMenuClick);

    QMenu* data = bar->addMenu(QStringLiteral("&Data"));
    data->setObjectName(QStringLiteral("Data1"));
    AddItem(data, QStringLiteral("&Clear"), QStringLiteral("Clear1"), &TForm1::Clear1Click);
    AddItem(data, QStringLiteral("Set &Name"), QStringLiteral("setName1"), &TForm1::setName1Click);
    data->addSeparator();
    AddItem(data, QStringLiteral("&Axis Type"), QStringLiteral("Axistype1"), &TForm1::Axistype1Click);
    data->addSeparator();
    AddItem(data, QStringLiteral("&Extract Curve..."), QStringLiteral("ExtractCurve1"), &TForm1::ExtractCurve1Click);

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("View1"));
    AddItem(view, QStringLiteral("Zoom &In"), QStringLiteral("ZoomIn1"), &TForm1::ZoomIn1Click)
        ->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    AddItem(view, QStringLiteral("Zoom &Out"), QStringLiteral("ZoomOut1"), &TForm1::ZoomOut1Click)
        ->setShortcut(QKeySequence::ZoomOut);
    AddItem(view, QStringLiteral("&Actual Size"), QStringLiteral("ActualSize1"), &TForm1::ActualSize1Click)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    view->addSeparator();
    MagnifierItem = view->addAction(QStringLiteral("&Magnifier"));
    MagnifierItem->setObjectName(QStringLiteral("Magnifier1"));
    MagnifierItem->setCheckable(true);
    MagnifierItem->setChecked(true);
    connect(MagnifierItem, &QAction::toggled, this, &TForm1::Magnifier1Click);
    QAction* points = PointDock->toggleViewAction();
    points->setText(QStringLiteral("&Point List"));
    points->setObjectName(QStringLiteral("PointList1"));
    view->addAction(points);
}

const QImage& TForm1::Picture() const { return Image->Picture(); }

double TForm1::Zoom() const { return Image->Zoom(); }

void TForm1::RefreshMarks() {
    std::vector<TMark> marks;
    marks.reserve(PointMarks.size() + 4);
    for (const TMarkPlace& p : PointMarks) {
        if (!Covered(p)) {
            marks.push_back({p.At, MarkBlue});
        }
    }
    for (const auto& r : RefMarks) {
        if (r && !Covered(*r)) {
            marks.push_back({r->At, MarkGreen});
        }
    }
    if (LooseMark && !Covered(*LooseMark)) {
        marks.push_back({LooseMark->At, MarkRed});
    }
    Image->SetMarks(std::move(marks));
}

bool TForm1::Covered(const TMarkPlace& Mark) const {
    const QRect square(Mark.At.x() - 2, Mark.At.y() - 2, 5, 5);
    return std::any_of(Pastes.begin(), Pastes.end(), [&](const std::pair<int, QRect>& paste) {
        return paste.first > Mark.Stamp && paste.second.intersects(square);
    });
}

void TForm1::RefreshPointList() {
    std::vector<TPointRow> rows;
    rows.reserve(PointMarks.size());
    for (int i = 0; i < Converter.Count; ++i) {
        rows.push_back({PointPixel(i), Converter.Data[static_cast<std::size_t>(i)]});
    }
    PointRows->SetRows(std::move(rows));
}

QPoint TForm1::PointPixel(int Index) const {
    return Index >= 0 && Index < static_cast<int>(PointMarks.size()) ? PointMarks[static_cast<std::size_t>(Index)].At
                                                                    : QPoint();
}

void TForm1::SelectPoint(int Index) {
    Selected = Index >= 0 && Index < Converter.Count ? Index : -1;
    Image->SetHighlight(Selected >= 0 ? std::optional<QPoint>(PointPixel(Selected)) : std::nullopt);
    if (Selected < 0) {
        PointTable->clearSelection();
        return;
    }
    if (PointTable->currentIndex().row() != Selected) {
        PointTable->setCurrentIndex(PointRows->index(Selected, 0));
    }
    PointTable->scrollTo(PointRows->index(Selected, 0));
}

int TForm1::PointAt(QPoint Pixel) const {
    for (int i = static_cast<int>(PointMarks.size()) - 1; i >= 0; --i) {
        const QPoint d = PointMarks[static_cast<std::size_t>(i)].At - Pixel;
        if (std::abs(d.x()) <= 2 && std::abs(d.y()) <= 2) {
            return i;
        }
    }
    return -1;
}

void TForm1::MovePoint(int Index, QPoint To) {
    if (Index < 0 || Index >= Converter.Count || !Converter.Ready || !Image->Contains(To.x(), To.y())) {
        return;
    }
    Change(QStringLiteral("Move Point"), [&] {
        PointMarks[static_cast<std::size_t>(Index)] = NewMark(To);
        Converter.Data[static_cast<std::size_t>(Index)] = Converter.ConvertPixel({To.x(), To.y()});
        return true;
    });
    ShowValues(Converter.Data[static_cast<std::size_t>(Index)]);
    SelectPoint(Index);
}

void TForm1::NudgeSelectedPoint(int DX, int DY) { MovePoint(Selected, PointPixel(Selected) + QPoint(DX, DY)); }

void TForm1::DeleteSelectedPoint() {
    const int index = Selected;
    if (index < 0 || index >= Converter.Count) {
        return;
    }
    Change(QStringLiteral("Delete Point"), [&] {
        std::vector<ValuePair> values = Converter.Points();
        values.erase(values.begin() + index);
        Converter.SetPoints(values);
        PointMarks.erase(PointMarks.begin() + index);
        Selected = std::min(index, Converter.Count - 1);
        return true;
    });
}

void TForm1::DeletePoint1Click() { DeleteSelectedPoint(); }

void TForm1::PictureDown(QPoint Pixel, Qt::MouseButton Button) {
    if (PickingColour) {
        TakeCurveColour(Pixel);
        return;
    }
    // A press on a point's mark may start dragging it; a press that does not
    // move is an ordinary click.
    if (Button == Qt::LeftButton && Converter.Ready) {
        if (const int i = PointAt(Pixel); i >= 0) {
            Dragged = i;
            DragFrom = PointPixel(i);
            PressedAt = Pixel;
            DragMoved = false;
            SelectPoint(i);
            return;
        }
    }
    FormMouseDown(Pixel.x(), Pixel.y());
}

void TForm1::PictureMove(QPoint Pixel, Qt::MouseButtons Buttons) {
    FormMouseMove(Pixel.x(), Pixel.y());
    if (MagnifierItem->isChecked()) {
        Loupe->ShowAt(Pixel, Image->mapTo(ScrollBox1->viewport(), Image->CentreOf(Pixel)));
    }
    if (Dragged < 0 || !(Buttons & Qt::LeftButton)) {
        return;
    }
    TMarkPlace& mark = PointMarks[static_cast<std::size_t>(Dragged)];
    if (mark.At != Pixel) {
        mark = NewMark(Pixel);
        DragMoved = true;
        RefreshMarks();
        Image->SetHighlight(Pixel);
    }
}

void TForm1::PictureUp(QPoint) {
    if (Dragged < 0) {
        return;
    }
    const int index = Dragged;
    Dragged = -1;
    if (!DragMoved) {
        FormMouseDown(PressedAt.x(), PressedAt.y());
        return;
    }
    // The move is made again as one undoable step from where it started.
    const QPoint to = PointMarks[static_cast<std::size_t>(index)].At;
    PointMarks[static_cast<std::size_t>(index)].At = DragFrom;
    MovePoint(index, to);
}

void TForm1::ClearConvert() {
    Saved = false;
    Converter.Restart();
    PointMarks.clear();
    RefMarks = {};
    LooseMark.reset();
    Pastes.clear();
    Undo->clear();
    Selected = -1;
    Dragged = -1;
    ShownAxes.clear();
    Image->SetAxisLines({});
    for (QLineEdit* edit : {EditX0, EditY0, EditXRight, EditYTop, EditXTop, EditYRight}) {
        edit->clear();
    }
    DataChanged();
    ShowAxisType();
    ReadyPanel->setText(NotReadyText);
}

void TForm1::SetDataName() {
    const QString current = QString::fromStdString(Converter.DataName);
    const QString name =
        Prompts.InputBox(this, QStringLiteral("Dataset name"), QStringLiteral("Enter Name"), current);
    // The data file writes the name between double quotes without escaping
    // them, so a quote inside would make the file ambiguous to read back.
    if (name.contains(QLatin1Char('"'))) {
        Prompts.Message(this, QStringLiteral("A data set name cannot contain a double quote (\"): the name stays \"%1\".")
                                  .arg(current));
        return;
    }
    if (name.toStdString() != Converter.DataName) {
        Change(QStringLiteral("Set Name"), [&] {
            Converter.SetName(name.toStdString());
            return true;
        });
    }
    NamePanel->setText(name);
}

void TForm1::ShowAxisType() {
    NamePanel->setText(QString::fromStdString(Converter.DataName));
    XAxisPanel->setText(QStringLiteral("X: ") + QString::fromLatin1(AxisTypeName(Converter.XAxisType)));
    YAxisPanel->setText(QStringLiteral("Y: ") + QString::fromLatin1(AxisTypeName(Converter.YAxisType)));
}

void TForm1::ShowValues(const ValuePair& V) {
    XValPanel->setText(QString::asprintf(" %.2f", V.X));
    YValPanel->setText(QString::asprintf(" %.2f", V.Y));
}

void TForm1::FormMouseDown(int X, int Y) {
    Xpanel->setText(QString::asprintf(" %d", X));
    YPanel->setText(QString::asprintf(" %d", Y));
    LastClick = {X, Y};
    ValuePair v;
    int result = NotReady;
    // A click that became no point shows where it was, for the reference
    // buttons, until the next mark replaces it.
    LooseMark.reset();
    Change(QStringLiteral("Add Point"), [&] {
        result = Converter.AddPoint(LastClick, v);
        if (result != PointStored) {
            return false;
        }
        PointMarks.push_back(NewMark(QPoint(X, Y)));
        Selected = Converter.Count - 1;
        return true;
    });
    if (result == PointStored) {
        ShowValues(v);
    } else {
        LooseMark = NewMark(QPoint(X, Y));
        RefreshMarks();
    }
    if (result == DataFull) {
        Prompts.Message(this, QStringLiteral("Data vector is full!"));
    }
}

void TForm1::FormMouseMove(int X, int Y) { CurrentPanel->setText(QString::asprintf("(%d, %d)", X, Y)); }

std::optional<double> TForm1::ReadValue(const QLineEdit* Edit, const QString& Caption) {
    const std::optional<double> value = plotpick::ReadNumber(Edit->text(), QLocale());
    if (!value) {
        const QString decimal = QLocale().decimalPoint();
        const QString separators = decimal == QStringLiteral(".")
                                       ? QStringLiteral("\".\"")
                                       : QStringLiteral("\".\" or \"%1\"").arg(decimal);
        Prompts.Message(this, QStringLiteral("The %1 \"%2\" is not a number: type digits with one decimal "
                                             "separator (%3) and, if needed, an exponent such as E-3, without "
                                             "thousands separators.")
                                  .arg(Caption, Edit->text().trimmed(), separators));
    }
    return value;
}

void TForm1::SetReference(TRefIndex Which) {
    if (Which != OriginRef && !Converter.OriginSet) {
        Prompts.Message(this, QStringLiteral("Set origin coordinates first"));
        return;
    }
    // In the axis-parallel calibration the top point gives only its Y value
    // and the right point only its X value; with rotated axes each gives both.
    const bool both = AffineBox->isChecked();
    struct TEdits {
        QLineEdit* X;
        QLineEdit* Y;
        const char* Name;
    };
    const TEdits edits[] = {{EditX0, EditY0, "Origin"},
                            {both ? EditXTop : nullptr, EditYTop, "Top"},
                            {EditXRight, both ? EditYRight : nullptr, "Right"}};
    const TEdits& e = edits[Which];
    RefPoint p{LastClick.X, LastClick.Y, 0.0, 0.0};
    for (auto [edit, value, axis] : {std::tuple{e.X, &p.ValueX, "X"}, std::tuple{e.Y, &p.ValueY, "Y"}}) {
        if (edit == nullptr) {
            continue;
        }
        const auto number = ReadValue(edit, QStringLiteral("%1 %2 value").arg(QLatin1String(e.Name), QLatin1String(axis)));
        if (!number) {
            return;
        }
        *value = *number;
    }
    static const char* const steps[] = {"Set Origin", "Set Top", "Set Right"};
    Change(QString::fromLatin1(steps[Which]), [&] {
        if (Which == OriginRef) {
            Converter.SetOrigin(p);
        } else if (Which == TopRef) {
            Converter.SetTop(p);
        } else {
            Converter.SetRight(p);
        }
        RefMarks[static_cast<std::size_t>(Which)] = NewMark(QPoint(LastClick.X, LastClick.Y));
        LooseMark.reset();
        return true;
    });
}

void TForm1::SetOriginMenuClick() { SetReference(OriginRef); }
void TForm1::SetTopMenuClick() { SetReference(TopRef); }
void TForm1::SetRightMenuClick() { SetReference(RightRef); }

void TForm1::SetPixelValue() {
    if (!Converter.OriginSet || !Converter.TopSet || !Converter.RightSet) {
        Prompts.Message(this, QStringLiteral("Set coordinate values first"));
        return;
    }
    const bool affine = AffineBox->isChecked();
    if (const std::string fault = affine ? Converter.AffineFault() : Converter.CalibrationFault(); !fault.empty()) {
        Prompts.Message(this, QString::fromStdString(fault));
        return;
    }
    if (affine ? Converter.CalibrateAffine() : Converter.Calibrate()) {
        Converter.Ready = true;
        ReadyPanel->setText(ReadyText);
        ShowAxes();
    } else {
        Prompts.Message(this, QStringLiteral("Logical coordinates are incorrect!"));
    }
}

void TForm1::Open1Click() {
    const QString path = Prompts.OpenFileName(this, OpenFilter());
    if (!path.isEmpty()) {
        OpenPicture(path);
    }
}

bool TForm1::OpenPicture(const QString& path) {
    const TPictureLoad load = LoadPicture(path);
    if (load.Picture.isNull()) {
        Prompts.Error(this, QStringLiteral("Cannot open the picture \"%1\": %2")
                                .arg(QDir::toNativeSeparators(path), load.Error));
        return false;
    }
    PictureFile = path;
    ShowTitle();
    Image->SetPicture(load.Picture);
    ClearConvert();
    // Nothing of the previous picture stays on show.
    LastClick = {};
    for (QLabel* panel : {Xpanel, YPanel, XValPanel, YValPanel, CurrentPanel}) {
        panel->clear();
    }
    ScrollBox1->horizontalScrollBar()->setValue(0);
    ScrollBox1->verticalScrollBar()->setValue(0);
    return true;
}

void TForm1::ShowTitle() {
    const QString caption = QStringLiteral("Dunby's Data Capture Program");
    setWindowTitle(PictureFile.isEmpty() ? caption
                                         : QStringLiteral("%1 - %2").arg(QFileInfo(PictureFile).fileName(), caption));
}

void TForm1::Save1Click() {
    if (Converter.Count == 0) {
        Prompts.Message(this, QStringLiteral("There is nothing to save: the data set has no points."));
        return;
    }
    const QString path = Prompts.SaveFileName(this, SaveFilter());
    if (path.isEmpty()) {
        return;
    }
    bool append = false;
    if (QFileInfo::exists(path)) {
        // Appending loses nothing, so it is what Enter does.
        const TAnswer answer =
            Prompts.Choose(this, TQuestion::Warning,
                           QStringLiteral("File already exists, overwrite? (click No to append)"), TAnswer::No);
        if (answer == TAnswer::Cancel) {
            return;
        }
        append = answer == TAnswer::No;
    }
    try {
        Converter.SaveToFile(QFile::encodeName(path).toStdString(), append);
    } catch (const DataFileError& e) {
        Prompts.Error(this, QStringLiteral("Cannot write the data file \"%1\": %2\nThe data set has been kept.")
                                .arg(QDir::toNativeSeparators(path), QString::fromStdString(e.Reason())));
        return;
    }
    Change(QStringLiteral("Save and Clear"), [&] {
        Converter.ClearData();
        PointMarks.clear();
        return true;
    });
    Saved = true;
    Prompts.Message(this, QStringLiteral("Data was saved and cleared"));
    ShowAxisType();
}

void TForm1::Exit1Click() { close(); }

void TForm1::Copy1Click() { QGuiApplication::clipboard()->setImage(Image->Picture()); }

void TForm1::Paste1Click() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasImage()) {
        return;
    }
    const QImage pasted = qvariant_cast<QImage>(data->imageData());
    if (pasted.isNull()) {
        return;
    }
    Image->DrawOnto(pasted);
    // The marks that the pasted picture covers are gone; the others stay.
    Pastes.emplace_back(++MarkClock, pasted.rect());
    RefreshMarks();
}

void TForm1::Undo1Click() { Undo->undo(); }

void TForm1::Redo1Click() { Undo->redo(); }

void TForm1::Clear1Click() {
    if (Prompts.Ask(this, TQuestion::Confirmation,
                    QStringLiteral("Clear current data and name? (coordinates will not be deleted)"))) {
        Change(QStringLiteral("Clear"), [&] {
            Converter.ClearData();
            PointMarks.clear();
            return true;
        });
    }
    NamePanel->setText(QString::fromStdString(Converter.DataName));
}

void TForm1::setName1Click() { SetDataName(); }

void TForm1::Axistype1Click() {
    AxisDlg->SetXAxis(Converter.XAxisType);
    AxisDlg->SetYAxis(Converter.YAxisType);
    if (Prompts.Execute(*AxisDlg)) {
        Converter.XAxisType = AxisDlg->GetXAxis();
        Converter.YAxisType = AxisDlg->GetYAxis();
        ShowAxisType();
        ShowAxes();
    }
}

void TForm1::closeEvent(QCloseEvent* Event) {
    if (Saved || Prompts.Ask(this, TQuestion::Confirmation,
                             QStringLiteral("You forgot to save your work. Exit anyway?"))) {
        Event->accept();
    } else {
        Event->ignore();
    }
}

void TForm1::ZoomIn1Click() { SetZoomIndex(ZoomIndex + 1); }
void TForm1::ZoomOut1Click() { SetZoomIndex(ZoomIndex - 1); }
void TForm1::ActualSize1Click() { SetZoomIndex(ActualSizeIndex); }

void TForm1::SetZoomIndex(int Index) { SetZoomIndex(Index, ScrollBox1->viewport()->rect().center()); }

void TForm1::SetZoomIndex(int Index, QPoint Anchor) {
    Index = std::clamp(Index, 0, static_cast<int>(ZoomLevels.size()) - 1);
    if (Index == ZoomIndex) {
        return;
    }
    // The picture point under the anchor, in picture pixels; after the zoom
    // the view scrolls so that the same point is under the anchor again.
    const double old = Image->Zoom();
    const QPointF picturePoint = QPointF(Anchor - Image->pos()) / old;
    ZoomIndex = Index;
    const double zoom = ZoomLevels[static_cast<std::size_t>(Index)];
    Image->SetZoom(zoom);
    ScrollBox1->horizontalScrollBar()->setValue(static_cast<int>(std::lround(picturePoint.x() * zoom - Anchor.x())));
    ScrollBox1->verticalScrollBar()->setValue(static_cast<int>(std::lround(picturePoint.y() * zoom - Anchor.y())));
    ZoomPanel->setText(QStringLiteral("Zoom %1%").arg(std::lround(zoom * 100)));
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
    if ((Watched == Image || Watched == PointTable) && Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            DeleteSelectedPoint();
            return true;
        }
        if (PickingColour && key->key() == Qt::Key_Escape) {
            PickingColour = false;
            Image->setCursor(Qt::CrossCursor);
            statusBar()->clearMessage();
            return true;
        }
        // On the picture the arrow keys move the selected point by one pixel.
        const QPoint step = key->key() == Qt::Key_Left    ? QPoint(-1, 0)
                            : key->key() == Qt::Key_Right ? QPoint(1, 0)
                            : key->key() == Qt::Key_Up    ? QPoint(0, -1)
                            : key->key() == Qt::Key_Down  ? QPoint(0, 1)
                                                          : QPoint();
        if (Watched == Image && !step.isNull() && Selected >= 0) {
            NudgeSelectedPoint(step.x(), step.y());
            return true;
        }
    }
    if (Watched == ScrollBox1->viewport() && Event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(Event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // A touchpad sends many small turns: zoom once per whole notch.
            WheelSteps += wheel->angleDelta().y();
            const int notches = WheelSteps / WheelNotch;
            WheelSteps -= notches * WheelNotch;
            if (notches != 0) {
                SetZoomIndex(ZoomIndex + notches, wheel->position().toPoint());
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TForm1::ShowAxes() {
    ShownAxes.clear();
    const ValuePair origin{Converter.Origin.ValueX, Converter.Origin.ValueY};
    double c0 = 0, r0 = 0, cx = 0, rx = 0, cy = 0, ry = 0;
    if (Converter.Ready && Converter.PixelOf(origin, c0, r0) &&
        Converter.PixelOf({Converter.Right.ValueX, origin.Y}, cx, rx) &&
        Converter.PixelOf({origin.X, Converter.Top.ValueY}, cy, ry)) {
        // Each axis is drawn across the whole picture through the origin,
        // through the middle of the pixels.
        const QPointF start(c0 + 0.5, r0 + 0.5);
        const double reach = 2.0 * (Image->Plain().width() + Image->Plain().height());
        for (const QPointF towards : {QPointF(cx + 0.5, rx + 0.5), QPointF(cy + 0.5, ry + 0.5)}) {
            const QPointF d = towards - start;
            const double length = std::hypot(d.x(), d.y());
            if (length > 0 && std::isfinite(length)) {
                const QPointF unit = d / length * reach;
                ShownAxes.emplace_back(start - unit, start + unit);
            }
        }
    }
    Image->SetAxisLines(ShownAxes);
}

void TForm1::AffineBoxClick(bool On) {
    EditXTop->setEnabled(On);
    EditYRight->setEnabled(On);
    EditXTop->setPlaceholderText(On ? QStringLiteral("0") : QString());
    EditYRight->setPlaceholderText(On ? QStringLiteral("0") : QString());
    if (AffineBox->isChecked() != On) {
        AffineBox->setChecked(On);
    }
}

void TForm1::Magnifier1Click(bool On) {
    if (!On) {
        Loupe->hide();
    }
}

void TForm1::ExtractCurve1Click() {
    if (!Converter.Ready) {
        Prompts.Message(this, QStringLiteral("Calibrate first (\"Start\"): the points of a curve need the axes."));
        return;
    }
    PickingColour = true;
    Image->setCursor(Qt::PointingHandCursor);
    statusBar()->showMessage(QStringLiteral("Click the curve to take its colour (Esc cancels)."));
}

void TForm1::TakeCurveColour(QPoint Pixel) {
    PickingColour = false;
    Image->setCursor(Qt::CrossCursor);
    statusBar()->clearMessage();
    const QImage& picture = Image->Plain();
    ExtractDlg->SetColour(picture.pixel(Pixel));
    // The chart's area as the reference points span it, else the picture.
    QRect region = picture.rect();
    if (Converter.OriginSet && Converter.TopSet && Converter.RightSet) {
        const QRect spanned = QRect(QPoint(Converter.Origin.PixelX, Converter.Origin.PixelY),
                                    QPoint(Converter.Right.PixelX, Converter.Top.PixelY))
                                  .normalized();
        if (spanned.width() > 2 && spanned.height() > 2) {
            region = spanned & picture.rect();
        }
    }
    ExtractDlg->SetRegion(region, picture.rect());
    if (!Prompts.Execute(*ExtractDlg)) {
        return;
    }
    const std::vector<IntPair> found =
        ExtractCurve(reinterpret_cast<const std::uint32_t*>(picture.constBits()), picture.width(), picture.height(),
                     static_cast<long>(picture.bytesPerLine() / 4), ExtractDlg->Options());
    if (found.empty()) {
        Prompts.Message(this, QStringLiteral("No pixels of the colour %1 were found in the region.")
                                  .arg(QColor::fromRgb(ExtractDlg->Colour()).name()));
        return;
    }
    std::size_t added = 0;
    Change(QStringLiteral("Extract Curve"), [&] {
        for (const IntPair& p : found) {
            ValuePair v;
            if (Converter.AddPoint(p, v) != PointStored) {
                break;
            }
            PointMarks.push_back(NewMark(QPoint(p.X, p.Y)));
            ++added;
        }
        Selected = Converter.Count - 1;
        return added > 0;
    });
    if (added < found.size()) {
        Prompts.Message(this, QStringLiteral("Data vector is full!"));
    }
}

void TForm1::CopyPoints1Click() {
    // For pasting into a spreadsheet: tab-separated, numbers in the user's
    // locale so that the spreadsheet reads them as numbers, all digits.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = QStringLiteral("X\tY\n");
    for (const ValuePair& p : Converter.Points()) {
        text += locale.toString(p.X, 'g', 17) + QLatin1Char('\t') + locale.toString(p.Y, 'g', 17) + QLatin1Char('\n');
    }
    QGuiApplication::clipboard()->setText(text);
}

bool TForm1::WriteText(const QString& Path, const QByteArray& Bytes) {
    // Written to a temporary file that replaces the target once complete.
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly) || file.write(Bytes) != Bytes.size() || !file.commit()) {
        Prompts.Error(this, QStringLiteral("Cannot write the file \"%1\": %2")
                                .arg(QDir::toNativeSeparators(Path), file.errorString()));
        return false;
    }
    return true;
}

void TForm1::ExportCsv1Click() {
    if (Converter.Count == 0) {
        Prompts.Message(this, QStringLiteral("There is nothing to save: the data set has no points."));
        return;
    }
    const QString path = Prompts.SaveFileName(this, CsvFilter());
    if (!path.isEmpty()) {
        WriteText(path, QByteArray::fromStdString(CsvText({{Converter.DataName, Converter.Points()}})));
    }
}

void TForm1::ExportDataFile1Click() {
    const QString source = Prompts.OpenFileName(this, SaveFilter());
    if (source.isEmpty()) {
        return;
    }
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        Prompts.Error(this, QStringLiteral("Cannot read the data file \"%1\": %2")
                                .arg(QDir::toNativeSeparators(source), file.errorString()));
        return;
    }
    std::vector<DataSet> sets;
    try {
        sets = ReadDataText(file.readAll().toStdString());
    } catch (const std::runtime_error& e) {
        Prompts.Error(this, QStringLiteral("The data file \"%1\" cannot be read: %2")
                                .arg(QDir::toNativeSeparators(source), QString::fromStdString(e.what())));
        return;
    }
    const QString path = Prompts.SaveFileName(this, CsvFilter());
    if (!path.isEmpty()) {
        WriteText(path, QByteArray::fromStdString(CsvText(sets)));
    }
}

}  // namespace plotpick
