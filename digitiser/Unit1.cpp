/*
 * Drives the main window of a chart digitiser: the user loads a picture, clicks three reference
 * points of known value, calibrates, and then turns clicks or extracted curves into data points.
 * Converter holds the calibration and the current set's values, Marks the pixel places behind
 * them, and Sets the data sets of which one is current; index i in Converter.Data and in
 * Marks.Points must mean the same point. Edits of points, names and sets run through Change, which
 * records an undo step and refreshes the widgets, while undo and redo come back through Restored.
 * When the calibration or axis types change, values are worked out again from the pixels.
 */
#include "Unit1.h"

#include "AxisLines.h"
#include "CurvePick.h"
#include "DataExport.h"
#include "EditHistory.h"
#include "GuideWindow.h"
#include "Magnifier.h"
#include "MainMenu.h"
#include "MarkerSnap.h"
#include "PdfPage.h"
#include "PictureFile.h"
#include "PictureView.h"
#include "PointList.h"
#include "RecentFiles.h"
#include "ValueText.h"
#include "ZoomControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <tuple>

namespace plotpick {

namespace {

const QString NotReadyText = QStringLiteral("not ready");
const QString ReadyText = QStringLiteral("ready");

QLabel* MakePanel(QWidget* Parent, const QString& Name, const QString& Text, int MinWidth) {
    auto* panel = new QLabel(Text, Parent);
    panel->setObjectName(Name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Data set names end up in a panel made here, and plain text keeps a name that contains markup
    // characters from being rendered as rich text.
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
    // The placeholder is only drawn, not returned by text(), so ReadValue sees an empty string in
    // an untouched edit and not a zero.
    edit->setPlaceholderText(QStringLiteral("0"));
    edit->setMaximumWidth(110);
    return edit;
}

}  // namespace

// The order of the steps matters. BuildTopBar has to fill ZoomPanel before Zooming takes a
// reference to it, BuildMainMenu needs the undo stack of History and the dock of PointList, and
// the menu items can be looked up only once the menu exists. ShowAxisType and RefreshSetBox come
// near the end because they write to widgets and items made above.
TForm1::TForm1(TPrompts& Prompts, QWidget* Parent) : QMainWindow(Parent), Prompts(Prompts) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Dunby's Data Capture Program"));
    setCursor(Qt::CrossCursor);

    Image = new TPictureView;
    // A blank white picture stands in until a file is opened or pasted, so that the view has a
    // size and an image to work on from the start.
    QImage empty(200, 200, QImage::Format_RGB32);
    empty.fill(Qt::white);
    Image->SetPicture(empty);
    connect(Image, &TPictureView::PictureMouseDown, this, &TForm1::PictureDown);
    connect(Image, &TPictureView::PictureMouseMove, this, &TForm1::PictureMove);
    connect(Image, &TPictureView::PictureMouseUp, this, &TForm1::PictureUp);
    // Lens is still empty at this point. The lambda reaches it through this when the pointer
    // leaves the picture, which happens after the constructor has filled it in.
    connect(Image, &TPictureView::PictureMouseLeave, this, [this] {
        Lens->Hide();
        Image->SetSnapTarget(std::nullopt);
    });
    // Key presses on the picture go through eventFilter, which deletes or nudges the selected
    // point.
    Image->installEventFilter(this);
    History = std::make_unique<TEditHistory>(Converter, Marks, Sets, [this] { Restored(); }, this);

    ScrollBox1 = new QScrollArea;
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    // Image was created without a parent; setWidget makes the scroll area its owner, so it must
    // not be deleted by hand.
    ScrollBox1->setWidget(Image);
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScrollBox1->setBackgroundRole(QPalette::Dark);
    // Qt runs the filter installed last first, so eventFilter sees a wheel turn before the scroll
    // area does and can use it for zooming.
    ScrollBox1->viewport()->installEventFilter(this);

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(BuildTopBar());
    column->addWidget(ScrollBox1, 1);
    column->addWidget(BuildCoordPanel());
    setCentralWidget(central);
    Zooming = std::make_unique<TZoomControl>(*Image, *ScrollBox1, *ZoomPanel);

    // SelectPoint itself selects the row in the list. Comparing with Selected, which SelectPoint
    // sets beforehand, stops the list's report of that change from calling back in a circle.
    PointList = std::make_unique<TPointList>(*this, *this, [this](int Row) {
        if (Row != Selected) {
            SelectPoint(Row);
        }
    });
    MagnifierItem = BuildMainMenu(*this, History->Steps(), PointList->Dock());
    // These lookups depend on the object names given to the menu items. A name that no longer
    // matches yields a null pointer, and RefreshSetBox uses DeleteSetItem without a test.
    SnapItem = findChild<QAction*>(QStringLiteral("SnapToMarkers1"));
    DeleteSetItem = findChild<QAction*>(QStringLiteral("DeleteDataSet1"));
    // Drops the target on show at once; otherwise it would stay on the picture until the next
    // mouse move.
    connect(SnapItem, &QAction::toggled, this, [this] { Image->SetSnapTarget(std::nullopt); });
    Lens = std::make_unique<TMagnifier>(*Image, *ScrollBox1->viewport(), *MagnifierItem);
    Recent = std::make_unique<TRecentFiles>(*findChild<QMenu*>(QStringLiteral("RecentFiles1")),
                                            [this](const QString& Path) { OpenAnyFile(Path); });

    AxisDlg = new TAxisDialog(this);
    setAcceptDrops(true);
    CurvePick = std::make_unique<TCurvePick>(*this, *Image, Prompts);
    ShowAxisType();
    ShowTitle();
    RefreshSetBox();
    resize(1000, 600);
}

// The picture and the point list report to parts of the window that go
// before the widgets do.
TForm1::~TForm1() {
    // Members such as Lens and PointList are destroyed before the base class deletes the child
    // widgets. A leave or selection signal sent in between would still reach this window and use
    // an object that is gone.
    Image->disconnect(this);
    PointList->Table().selectionModel()->disconnect(this);
}

QString TForm1::OpenFilter() {
    return QStringLiteral(
        "Pictures (*.BMP *.PNG *.JPG *.JPEG *.GIF *.TIF *.TIFF *.PDF);;Bitmap files (*.BMP);;PNG files (*.PNG);;"
        "JPEG files (*.JPG *.JPEG);;GIF files (*.GIF);;TIFF files (*.TIF *.TIFF);;PDF files (*.PDF)");
}

QString TForm1::SaveFilter() { return DataFileFilter(); }

QWidget* TForm1::BuildTopBar() {
    auto* bar = new QFrame;
    bar->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // The window sets a cross cursor, which child widgets inherit, so the bars around the picture
    // ask for the arrow themselves.
    bar->setCursor(Qt::ArrowCursor);
    NamePanel = MakePanel(bar, QStringLiteral("NamePanel"), QString(), 120);
    NamePanel->setFrameStyle(QFrame::NoFrame);
    NamePanel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The box shows the current set's name; the panel keeps it as text.
    NamePanel->hide();
    SetBox = new QComboBox(bar);
    SetBox->setObjectName(QStringLiteral("DataSetBox"));
    SetBox->setToolTip(QStringLiteral("The data set that clicks and curve extraction add points to "
                                      "(Ctrl+Page Down and Ctrl+Page Up switch)"));
    SetBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    SetBox->setMinimumContentsLength(16);
    // The signal activated is sent for a choice made by the user and not for setCurrentIndex, so
    // refilling the box from code does not switch sets.
    connect(SetBox, &QComboBox::activated, this, &TForm1::SwitchDataSet);
    auto* newSet = MakeButton(bar, QStringLiteral("NewDataSetButton"), QStringLiteral("New Set..."));
    newSet->setToolTip(QStringLiteral("Adds a data set and makes it the current one (Ctrl+Shift+N)"));
    connect(newSet, &QPushButton::clicked, this, &TForm1::NewDataSet1Click);
    ZoomPanel = MakePanel(bar, QStringLiteral("ZoomPanel"), QString(), 90);
    XAxisPanel = MakePanel(bar, QStringLiteral("XAxisPanel"), QString(), 100);
    YAxisPanel = MakePanel(bar, QStringLiteral("YAxisPanel"), QString(), 100);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 3, 6, 3);
    row->addWidget(MakeLabel(bar, QStringLiteral("DataSetLabel"), QStringLiteral("Data set:")));
    row->addWidget(SetBox);
    row->addWidget(newSet);
    row->addWidget(NamePanel);
    row->addStretch(1);
    row->addWidget(ZoomPanel);
    row->addWidget(XAxisPanel);
    row->addWidget(YAxisPanel);
    return bar;
}

// Builds the lower bar and fills the member pointers to its edits and panels. The buttons stay
// local because their signals are all that is needed of them afterwards.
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
    // The box starts unchecked, so toggled has not fired yet; this direct call disables the two
    // extra edits. It has to follow the creation of AffineBox and both edits, since the method
    // uses all three.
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
    // Columns 5 and 7 hold no widget and act as gaps between the groups. Column 10 is empty too
    // and takes the spare width, which keeps the groups together on the left.
    grid->setColumnMinimumWidth(5, 12);
    grid->setColumnMinimumWidth(7, 12);
    grid->setColumnMinimumWidth(9, 12);
    grid->setColumnStretch(10, 1);
    return panel;
}

QUndoStack& TForm1::UndoStack() const { return History->Steps(); }

TLoupe& TForm1::Magnifier() const { return Lens->Loupe(); }

TExtractDialog& TForm1::ExtractDialog() const { return CurvePick->Dialog(); }

bool TForm1::IsPickingColour() const { return CurvePick->Waiting(); }

// Gives the centre of a marker drawn in the picture near Pixel as a fractional place, or nothing
// when snapping is off, the axes are not calibrated or the next click is to pick a colour.
// PictureMove uses it for the preview and PictureDown for the click itself, so both follow the
// same rule.
std::optional<QPointF> TForm1::SnapAt(QPoint Pixel) const {
    // Reference points are taken where clicked: ticks are not markers.
    if (!SnapItem->isChecked() || !Converter.Ready || CurvePick->Waiting()) {
        return std::nullopt;
    }
    return MarkerCentre(Image->Plain(), Pixel);  // the points' own marks are no markers
}

const QImage& TForm1::Picture() const { return Image->Picture(); }

double TForm1::Zoom() const { return Image->Zoom(); }

// Edit changes Converter, Marks and Sets together and returns whether there is something to keep;
// on false the saved flag and the widgets stay as they are. Lambdas that move the selection set
// Selected themselves, because DataChanged runs before Change returns and selects whatever
// Selected then holds.
void TForm1::Change(const QString& Text, const std::function<bool()>& Edit) {
    if (History->Record(Text, Edit)) {
        Saved = false;
        DataChanged();
    }
}

// Follows an undo or redo step, after which the points may be fewer or belong to a different
// calibration than the one now in force. Such a step counts as unsaved work, even just after a
// save.
void TForm1::Restored() {
    Saved = false;
    // The values kept with the step are those of the calibration at the
    // time; the pixels decide.
    ConvertPointsAgain();
    // With Selected at 4 and three points left, the last one, index 2, becomes selected. With no
    // points left the result is -1, which means no selection.
    Selected = std::min(Selected, Converter.Count - 1);
    if (Converter.Count > 0) {
        ShowValues(Converter.Data[static_cast<std::size_t>(Converter.Count - 1)]);
    } else {
        XValPanel->clear();
        YValPanel->clear();
    }
    DataChanged();
}

// Works out the values of the sets again from their pixel places and returns how many came out
// different. Sets handles its own share first; the loop then covers the points held in Converter
// and writes only those that changed.
int TForm1::ConvertPointsAgain() {
    int changed = Sets.ConvertAgain();
    for (int i = 0; i < Converter.Count; ++i) {
        const QPointF place = Marks.PointPlace(i);
        const ValuePair v = Converter.ConvertAt(place.x(), place.y());
        ValuePair& kept = Converter.Data[static_cast<std::size_t>(i)];
        // Compares the bits and not the numbers, because a NaN is unequal even to itself and would
        // count as changed on every call. The price is that 0.0 and -0.0 count as different.
        if (std::bit_cast<std::uint64_t>(v.X) != std::bit_cast<std::uint64_t>(kept.X) ||
            std::bit_cast<std::uint64_t>(v.Y) != std::bit_cast<std::uint64_t>(kept.Y)) {
            kept = v;
            ++changed;
        }
    }
    return changed;
}

// Call this after the calibration or an axis type has changed. If no value came out different, for
// instance on a second Start with the same references, the data still counts as saved. The
// conversion goes past Change and so is no undo step of its own.
void TForm1::CalibrationChanged() {
    const int changed = ConvertPointsAgain();
    if (changed == 0) {
        return;
    }
    Saved = false;
    if (Converter.Count > 0) {
        ShowValues(Converter.Data[static_cast<std::size_t>(Converter.Count - 1)]);
    }
    DataChanged();
    const int points = Sets.TotalPoints();
    statusBar()->showMessage(points == 1 ? QStringLiteral("The point was converted with the new calibration.")
                                         : QStringLiteral("The %1 points were converted with the new calibration.")
                                               .arg(points));
}

// Brings the widgets that show points, sets or names into line with the data. SelectPoint comes
// last because the marks and list rows have just been replaced; it also turns an index that is out
// of range by now into no selection.
void TForm1::DataChanged() {
    RefreshMarks();
    RefreshPointList();
    RefreshSetBox();
    NamePanel->setText(QString::fromStdString(Converter.DataName));
    SelectPoint(Selected);
}

void TForm1::RefreshMarks() { Image->SetMarks(Marks.Shown(Sets.Look(Sets.Current()), Sets.OtherMarks())); }

void TForm1::RefreshSetBox() {
    // Clearing, adding and choosing items would each announce an index change; the blocker holds
    // these signals back until the method returns.
    const QSignalBlocker quiet(SetBox);
    SetBox->clear();
    for (int i = 0; i < Sets.Count(); ++i) {
        const TSetLook look = Sets.Look(i);
        QPixmap swatch(12, 12);
        swatch.fill(look.Hollow ? QColor(Qt::white) : QColor::fromRgb(look.Colour));
        if (look.Hollow) {
            // The painter lives only inside this block, so it has finished with the pixmap before
            // QIcon takes it.
            QPainter frame(&swatch);
            frame.setPen(QPen(QColor::fromRgb(look.Colour), 3));
            // The outline runs along pixels 1 and 10, and the pen of width 3 spreads it over 0 to
            // 2 and 9 to 11. The frame thus reaches the edge of the 12 pixel swatch and leaves a
            // white square of 6 by 6 in the middle.
            frame.drawRect(1, 1, 9, 9);
        }
        SetBox->addItem(QIcon(swatch), QString::fromStdString(Sets.Name(i)));
        const int points = Sets.PointCount(i);
        SetBox->setItemData(i, points == 1 ? QStringLiteral("1 point") : QStringLiteral("%1 points").arg(points),
                            Qt::ToolTipRole);
    }
    SetBox->setCurrentIndex(Sets.Current());
    // Matches the check in DeleteDataSet: one set has to remain.
    DeleteSetItem->setEnabled(Sets.Count() > 1);
}

void TForm1::RefreshPointList() {
    std::vector<TPointRow> rows;
    rows.reserve(Marks.Points.size());
    for (int i = 0; i < Converter.Count; ++i) {
        // The size test comes before the access, so a point that has no mark entry counts as not
        // doubtful.
        const bool doubtful = i < static_cast<int>(Marks.Points.size()) && Marks.Points[static_cast<std::size_t>(i)].Doubtful;
        rows.push_back({PointPixel(i), Converter.Data[static_cast<std::size_t>(i)], doubtful});
    }
    PointList->SetRows(std::move(rows), QString::fromStdString(Converter.DataName), Sets.Look(Sets.Current()).Colour);
}

QPoint TForm1::PointPixel(int Index) const { return Marks.PointPixel(Index); }

// Makes Index the selected point in Selected, in the picture and in the list. An index outside the
// current set, such as -1, clears all three, so callers need not check the range.
void TForm1::SelectPoint(int Index) {
    Selected = Index >= 0 && Index < Converter.Count ? Index : -1;
    Image->SetHighlight(Selected >= 0 ? std::optional<QPoint>(PointPixel(Selected)) : std::nullopt);
    PointList->Select(Selected);
}

// Puts a point on a new pixel as one undo step. It does nothing if the index is out of range, the
// axes are not calibrated or the target lies outside the picture, so nudging a point at the border
// leaves it there.
void TForm1::MovePoint(int Index, QPoint To) {
    if (Index < 0 || Index >= Converter.Count || !Converter.Ready || !Image->Contains(To.x(), To.y())) {
        return;
    }
    Change(QStringLiteral("Move Point"), [&] {
        // The mark is replaced as a whole, so an exact place or a doubtful flag left by snapping
        // or curve extraction does not carry over. The value comes from the whole pixel to match.
        Marks.Points[static_cast<std::size_t>(Index)] = Marks.New(To);
        Converter.Data[static_cast<std::size_t>(Index)] = Converter.ConvertPixel({To.x(), To.y()});
        return true;
    });
    ShowValues(Converter.Data[static_cast<std::size_t>(Index)]);
    SelectPoint(Index);
}

// PointPixel is evaluated before MovePoint checks the index, so a point has to be selected
// beforehand, as eventFilter makes sure.
void TForm1::NudgeSelectedPoint(int DX, int DY) { MovePoint(Selected, PointPixel(Selected) + QPoint(DX, DY)); }

// Removes the same index from the values and from the marks within one step; erasing only one of
// them would pair the later points with the wrong pixels.
void TForm1::DeleteSelectedPoint() {
    const int index = Selected;
    if (index < 0 || index >= Converter.Count) {
        return;
    }
    Change(QStringLiteral("Delete Point"), [&] {
        std::vector<ValuePair> values = Converter.Points();
        values.erase(values.begin() + index);
        Converter.SetPoints(values);
        Marks.Points.erase(Marks.Points.begin() + index);
        // Selection passes to the point that moved into the gap, or to the new last one. Of five
        // points, deleting index 1 keeps 1 selected, deleting index 4 selects 3, and deleting a
        // sole point gives -1.
        Selected = std::min(index, Converter.Count - 1);
        return true;
    });
}

void TForm1::DeletePoint1Click() { DeleteSelectedPoint(); }

// Decides what a press means, in this order: the colour asked for by curve extraction, a grab of
// an existing mark, or a plain click. Only the left button grabs or snaps; other buttons still
// reach FormMouseDown with the pixel as it is.
void TForm1::PictureDown(QPoint Pixel, Qt::MouseButton Button, QPointF Position) {
    if (CurvePick->Waiting()) {
        TakeCurveColour(Pixel);
        return;
    }
    // A press on a point's mark selects the point, and dragging it past the
    // platform's drag distance moves it; it never adds a point.
    if (Button == Qt::LeftButton && Converter.Ready) {
        if (const int i = Marks.PointAt(Pixel); i >= 0) {
            // Still a click for the reference buttons.
            Xpanel->setText(QString::asprintf(" %d", Pixel.x()));
            YPanel->setText(QString::asprintf(" %d", Pixel.y()));
            // SetReference reads LastClick, so a press on a mark can serve as a reference place as
            // well.
            LastClick = {Pixel.x(), Pixel.y()};
            Drag.Start(i, Position, QApplication::startDragDistance(), Marks);
            SelectPoint(i);
            return;
        }
    }
    FormMouseDown(Pixel.x(), Pixel.y(), Button == Qt::LeftButton ? SnapAt(Pixel) : std::nullopt);
}

void TForm1::PictureMove(QPoint Pixel, Qt::MouseButtons Buttons, QPointF Position) {
    FormMouseMove(Pixel.x(), Pixel.y());
    Lens->Follow(Pixel);
    // Shows where a click would be taken before it is.
    Image->SetSnapTarget(Buttons == Qt::NoButton ? SnapAt(Pixel) : std::nullopt);
    // While the drag goes on only Marks follows the pointer; the values in Converter stay put
    // until PictureUp hands the move to MovePoint.
    if ((Buttons & Qt::LeftButton) && Drag.Follow(Pixel, Position, Marks)) {
        RefreshMarks();
        Image->SetHighlight(Pixel);
    }
}

// Ends a drag as a move, as a mere selection, or as nothing at all when the press did not start on
// a mark. The marks are drawn again for a selection too, to take any preview off the screen.
void TForm1::PictureUp(QPoint) {
    const TDragEnd end = Drag.Finish(Marks);
    if (end.Kind == TDragEnd::Move) {
        // The move is made again as one undoable step from where it started.
        MovePoint(end.Index, end.At);
    } else if (end.Kind == TDragEnd::Select) {
        RefreshMarks();
        SelectPoint(end.Index);
    }
}

// Puts the data side back to its starting state for a new picture: points, sets, references, axis
// lines and typed values. DataChanged runs once the resets are done, since a refresh halfway would
// read old marks against emptied data.
void TForm1::ClearConvert() {
    Saved = false;
    Converter.Restart();
    Marks.Clear();
    Sets.Reset();
    // The recorded steps hold places on the previous picture, so undo must not be able to bring
    // them back onto the new one.
    History->Steps().clear();
    Selected = -1;
    Drag.Cancel();
    CurvePick->Cancel();  // a colour is taken from the picture it was asked for on
    ShownAxes.clear();
    Image->SetAxisLines({});
    for (QLineEdit* edit : {EditX0, EditY0, EditXRight, EditYTop, EditXTop, EditYRight}) {
        edit->clear();
    }
    DataChanged();
    ShowAxisType();
    ReadyPanel->setText(NotReadyText);
}

// Returns the reason why a name is refused, or an empty string if it is acceptable; an empty name
// passes. The text has no final stop because callers add their own ending, such as \": no data set
// was added.\"
QString TForm1::NameFault(const QString& Name) const {
    // The data file writes the name between double quotes without escaping
    // them, so a quote inside would make the file ambiguous to read back; a
    // line end would end the name line of the data file and the session.
    if (Name.contains(QLatin1Char('"'))) {
        return QStringLiteral("A data set name cannot contain a double quote (\")");
    }
    if (Name.contains(QLatin1Char('\n')) || Name.contains(QLatin1Char('\r'))) {
        return QStringLiteral("A data set name cannot span lines");
    }
    return {};
}

void TForm1::SetDataName() {
    const QString current = QString::fromStdString(Converter.DataName);
    const QString name =
        Prompts.InputBox(this, QStringLiteral("Dataset name"), QStringLiteral("Enter Name"), current);
    if (const QString fault = NameFault(name); !fault.isEmpty()) {
        Prompts.Message(this, QStringLiteral("%1: the name stays \"%2\".").arg(fault, current));
        return;
    }
    // A cancelled box hands back the current name, so this test also keeps a cancel from leaving
    // an undo step and marking the data as unsaved.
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

// Rounds for display only: 0.004 shows as 0.00, while Converter keeps the full number for saving
// and export.
void TForm1::ShowValues(const ValuePair& V) {
    XValPanel->setText(QString::asprintf(" %.2f", V.X));
    YValPanel->setText(QString::asprintf(" %.2f", V.Y));
}

// Takes a click that did not grab a mark. Once calibrated it becomes a data point; before that it
// remains a loose mark and fills LastClick for the reference buttons. Exact, if given, is the
// snapped marker centre and takes the place of X and Y.
void TForm1::FormMouseDown(int X, int Y, std::optional<QPointF> Exact) {
    // The panels, LastClick and the mark need whole pixels, so a centre at (120.4, 80.6) is
    // rounded to (120, 81).
    if (Exact) {
        X = static_cast<int>(std::lround(Exact->x()));
        Y = static_cast<int>(std::lround(Exact->y()));
    }
    Xpanel->setText(QString::asprintf(" %d", X));
    YPanel->setText(QString::asprintf(" %d", Y));
    LastClick = {X, Y};
    ValuePair v;
    int result = NotReady;
    // A click that became no point shows where it was, for the reference
    // buttons, until the next mark replaces it.
    Marks.Loose.reset();
    Change(QStringLiteral("Add Point"), [&] {
        result = Converter.AddPoint(LastClick, v);
        if (result != PointStored) {
            return false;
        }
        TMarkPlace mark = Marks.New(QPoint(X, Y));
        // AddPoint has just stored the value of the rounded pixel. If the centre lies between
        // pixels, as (120.4, 80.6) does, the stored value is replaced by the one for the exact
        // place, and the mark keeps that place so that later conversions start from it. A centre
        // on a whole pixel needs neither.
        if (Exact && *Exact != QPointF(X, Y)) {
            mark.Exact = Exact;
            v = Converter.ConvertAt(Exact->x(), Exact->y());
            Converter.Data[static_cast<std::size_t>(Converter.Count - 1)] = v;
        }
        Marks.Points.push_back(mark);
        Selected = Converter.Count - 1;
        return true;
    });
    if (result == PointStored) {
        ShowValues(v);
    } else {
        // Set after Change has returned without a point, so no refresh has drawn this mark yet and
        // RefreshMarks is called by hand.
        Marks.Loose = Marks.New(QPoint(X, Y));
        RefreshMarks();
    }
    if (result == DataFull) {
        Prompts.Message(this, QStringLiteral("Data vector is full!"));
    }
}

void TForm1::FormMouseMove(int X, int Y) { CurrentPanel->setText(QString::asprintf("(%d, %d)", X, Y)); }

// Reads the edit by the number format of the user's locale. If the text is no number it tells the
// user and returns nothing, so callers simply stop without a message of their own.
std::optional<double> TForm1::ReadValue(const QLineEdit* Edit, const QString& Caption) {
    const std::optional<double> value = plotpick::ReadNumber(Edit->text(), QLocale());
    if (!value) {
        Prompts.Message(this, NotANumberText(Caption, Edit->text(), QLocale()));
    }
    return value;
}

// Ties the last click to the typed values as the origin, top or right reference. The edits are
// read before anything is changed, so a bad number leaves the earlier reference as it was. Points
// are not converted here; that waits for SetPixelValue.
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
    // Which indexes this table and the step names below, so the rows of both must keep the order
    // origin, top, right. A null edit marks a value that the reference does not take.
    const TEdits edits[] = {{EditX0, EditY0, "Origin"},
                            {both ? EditXTop : nullptr, EditYTop, "Top"},
                            {EditXRight, both ? EditYRight : nullptr, "Right"}};
    const TEdits& e = edits[Which];
    RefPoint p{LastClick.X, LastClick.Y, 0.0, 0.0};
    // For the top point with the box unchecked, the X edit is null and is skipped, so ValueX stays
    // 0.0 and only ValueY is read from EditYTop.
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
        // The reference gets a mark of its own at the clicked place, which makes the loose mark
        // there redundant.
        Marks.Refs[static_cast<std::size_t>(Which)] = Marks.New(QPoint(LastClick.X, LastClick.Y));
        Marks.Loose.reset();
        return true;
    });
}

void TForm1::SetOriginMenuClick() { SetReference(OriginRef); }
void TForm1::SetTopMenuClick() { SetReference(TopRef); }
void TForm1::SetRightMenuClick() { SetReference(RightRef); }

// Calibrates from the three references, either parallel to the axes or with rotation. It may be
// run again after a reference was changed: CalibrationChanged then converts the points already
// taken in the sets.
void TForm1::SetPixelValue() {
    if (!Converter.OriginSet || !Converter.TopSet || !Converter.RightSet) {
        Prompts.Message(this, QStringLiteral("Set coordinate values first"));
        return;
    }
    const bool affine = AffineBox->isChecked();
    // The fault texts are asked for first so that the user learns the particular reason; the
    // general message below covers a calibration that still fails.
    if (const std::string fault = affine ? Converter.AffineFault() : Converter.CalibrationFault(); !fault.empty()) {
        Prompts.Message(this, QString::fromStdString(fault));
        return;
    }
    if (affine ? Converter.CalibrateAffine() : Converter.Calibrate()) {
        Converter.Ready = true;
        ReadyPanel->setText(ReadyText);
        ShowAxes();
        CalibrationChanged();
    } else {
        Prompts.Message(this, QStringLiteral("Logical coordinates are incorrect!"));
    }
}

// ShownAxes keeps what the picture was given, and ClearConvert empties both together.
void TForm1::ShowAxes() {
    ShownAxes = CalibratedAxes(Converter, Image->Plain().size());
    Image->SetAxisLines(ShownAxes);
}

// Runs on the box's signal and can also be called directly with a state. Text typed into the two
// extra edits survives while they are disabled.
void TForm1::AffineBoxClick(bool On) {
    EditXTop->setEnabled(On);
    EditYRight->setEnabled(On);
    EditXTop->setPlaceholderText(On ? QStringLiteral("0") : QString());
    EditYRight->setPlaceholderText(On ? QStringLiteral("0") : QString());
    // After a direct call setChecked sends toggled and enters this method once more with the same
    // value; the states then agree and the recursion ends.
    if (AffineBox->isChecked() != On) {
        AffineBox->setChecked(On);
    }
}

void TForm1::Open1Click() {
    const QString path = Prompts.OpenFileName(this, OpenFilter());
    if (!path.isEmpty()) {
        OpenPicture(path);
    }
}

// Loads the new picture completely before touching the present one. An unreadable file, a
// cancelled page dialog or a refusal to discard points returns false and leaves the picture,
// points and title as they were.
bool TForm1::OpenPicture(const QString& path) {
    TPictureLoad load;
    if (IsPdfFile(path)) {
        QString error;
        const int pages = PdfPageCount(path, error);
        // No pages means that the file could not be used; the reason travels on in load.Error and
        // is reported below in the same way as for other pictures.
        if (pages > 0) {
            TPdfDialog ask(pages, this);
            if (!Prompts.Execute(ask)) {
                return false;
            }
            load = RenderPdfPage(path, ask.Page(), ask.Dpi());
        } else {
            load.Error = error;
        }
    } else {
        load = LoadPicture(path);
    }
    if (load.Picture.isNull()) {
        Prompts.Error(this, QStringLiteral("Cannot open the picture \"%1\": %2")
                                .arg(QDir::toNativeSeparators(path), load.Error));
        return false;
    }
    // Asked only once the picture has loaded, so that nobody agrees to discard points for a file
    // that then fails to open.
    if (!MayDropPoints(QFileInfo(path).fileName())) {
        return false;
    }
    PictureFile = path;
    ShowTitle();
    // The picture is replaced before ClearConvert, so the refresh at its end already works on the
    // new one.
    Image->SetPicture(load.Picture);
    ClearConvert();
    // Nothing of the previous picture stays on show.
    LastClick = {};
    for (QLabel* panel : {Xpanel, YPanel, XValPanel, YValPanel, CurrentPanel}) {
        panel->clear();
    }
    ScrollBox1->horizontalScrollBar()->setValue(0);
    ScrollBox1->verticalScrollBar()->setValue(0);
    // Reached only after success, so failed or cancelled files are not added to the list.
    Recent->Add(path);
    return true;
}

// Returns true at once when there is nothing to lose, that is, when the data is saved or no set
// holds a point; otherwise the user decides.
bool TForm1::MayDropPoints(const QString& Picture) {
    const int total = Sets.TotalPoints();
    if (Saved || total == 0) {
        return true;
    }
    // The totals differ as soon as another set holds points. With sets of 3, 0 and 4 points and
    // the first one current, total is 7 against 3, filled is 2, and the question speaks of 7
    // points in 2 data sets. If they agree, the points lie in the current set and it is named.
    if (total != Converter.Count) {
        int filled = 0;
        for (int i = 0; i < Sets.Count(); ++i) {
            filled += Sets.PointCount(i) > 0 ? 1 : 0;
        }
        // Picture is filled in last, because a later arg would replace a \"%1\" that happens to
        // occur in the file name.
        return Prompts.Ask(this, TQuestion::Confirmation,
                           QStringLiteral("The %1 points of %2 data sets have not been saved. Open \"%3\" and discard "
                                          "them? (No keeps them: save them with File > Save first.)")
                               .arg(total)
                               .arg(filled)
                               .arg(Picture));
    }
    const QString points = Converter.Count == 1 ? QStringLiteral("The point")
                                                : QStringLiteral("The %1 points").arg(Converter.Count);
    // This form of arg fills the places in one pass, so a percent sign followed by a digit in the
    // set name or file name is left alone.
    return Prompts.Ask(this, TQuestion::Confirmation,
                       QStringLiteral("%1 of \"%2\" %3 not been saved. Open \"%4\" and discard %5? (No keeps %5: "
                                      "save %5 with File > Save first.)")
                           .arg(points, QString::fromStdString(Converter.DataName),
                                Converter.Count == 1 ? QStringLiteral("has") : QStringLiteral("have"), Picture,
                                Converter.Count == 1 ? QStringLiteral("it") : QStringLiteral("them")));
}

void TForm1::ShowTitle() {
    const QString caption = QStringLiteral("Dunby's Data Capture Program");
    setWindowTitle(PictureFile.isEmpty() ? caption
                                         : QStringLiteral("%1 - %2").arg(QFileInfo(PictureFile).fileName(), caption));
}

// Saves the data sets and starts over with one empty set. A save that did not go through returns
// early and leaves the points in place.
void TForm1::Save1Click() {
    if (!SaveDataSets(Prompts, this, Sets.AsDataSets())) {
        return;
    }
    // Every set was saved: one empty set is left to go on with.
    Change(QStringLiteral("Save and Clear"), [&] {
        Converter.ClearData();
        Marks.Points.clear();
        Sets.Reset();
        return true;
    });
    // Has to follow Change, which sets Saved to false for every edit it records, this clearing
    // included.
    Saved = true;
    Prompts.Message(this, QStringLiteral("Data was saved and cleared"));
    ShowAxisType();
}

// Exports without clearing anything or setting Saved, so leaving the program or opening a picture
// still asks about the points.
void TForm1::ExportCsv1Click() { ExportCsv(Prompts, this, Sets.AsDataSets()); }

void TForm1::ExportDataFile1Click() { ExportDataFileAsCsv(Prompts, this); }

// Goes through closeEvent, and so through the question about unsaved work.
void TForm1::Exit1Click() { close(); }

void TForm1::Copy1Click() { QGuiApplication::clipboard()->setImage(Image->Picture()); }

// Draws the clipboard picture onto the present one instead of opening it as new, so points and
// calibration stay valid.
void TForm1::Paste1Click() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasImage()) {
        return;
    }
    const QImage pasted = qvariant_cast<QImage>(data->imageData());
    // The clipboard may announce an image whose data does not convert to a QImage.
    if (pasted.isNull()) {
        return;
    }
    // The rectangle used for the marks below starts at (0, 0): a picture of 300 by 200 covers
    // columns 0 to 299 and rows 0 to 199.
    Image->DrawOnto(pasted);
    // The marks that the pasted picture covers are gone; the others stay.
    Marks.Pasted(pasted.rect());
    RefreshMarks();
}

// Copies the current set only, with numbers written for the user's locale.
void TForm1::CopyPoints1Click() { QGuiApplication::clipboard()->setText(PointsText(Converter.Points(), QLocale())); }

void TForm1::Undo1Click() { History->Steps().undo(); }

void TForm1::Redo1Click() { History->Steps().redo(); }

// Empties the current set and leaves the other sets alone, unlike Save1Click, which resets Sets as
// well.
void TForm1::Clear1Click() {
    if (Prompts.Ask(this, TQuestion::Confirmation,
                    QStringLiteral("Clear current data and name? (coordinates will not be deleted)"))) {
        Change(QStringLiteral("Clear"), [&] {
            Converter.ClearData();
            Marks.Points.clear();
            return true;
        });
    }
    NamePanel->setText(QString::fromStdString(Converter.DataName));
}

void TForm1::setName1Click() { SetDataName(); }

// Returns false, after a message, if the name is refused. Otherwise the set is added as an undo
// step and the value panels are emptied, as the new set has no point to show.
bool TForm1::AddDataSet(const QString& Name) {
    if (const QString fault = NameFault(Name); !fault.isEmpty()) {
        Prompts.Message(this, QStringLiteral("%1: no data set was added.").arg(fault));
        return false;
    }
    // A drag in progress refers to a point by its index in the set that is current now; after the
    // change that index would mean another point or none.
    Drag.Cancel();
    Change(QStringLiteral("New Data Set"), [&] {
        Sets.Add(Name.toStdString());
        Selected = -1;
        return true;
    });
    XValPanel->clear();
    YValPanel->clear();
    return true;
}

void TForm1::NewDataSet1Click() {
    // Empty at first: the box hands back what it was given when cancelled.
    const QString name = Prompts.InputBox(this, QStringLiteral("New data set"),
                                          QStringLiteral("Name of the new data set"), QString());
    // The blank test also catches a name made of spaces. The name itself is passed on untrimmed.
    if (!name.trimmed().isEmpty()) {
        AddDataSet(name);
    }
}

// Makes another set the current one. Switching alters no data, so it neither goes through Change
// nor touches Saved.
void TForm1::SwitchDataSet(int Index) {
    if (Index < 0 || Index >= Sets.Count() || Index == Sets.Current()) {
        // The box may already show the refused choice, so it is put back to the set that is really
        // current.
        RefreshSetBox();
        return;
    }
    Drag.Cancel();
    Sets.Switch(Index);
    Selected = -1;
    // From here on Converter holds the points of the set just switched to.
    if (Converter.Count > 0) {
        ShowValues(Converter.Data[static_cast<std::size_t>(Converter.Count - 1)]);
    } else {
        XValPanel->clear();
        YValPanel->clear();
    }
    DataChanged();
    statusBar()->showMessage(QStringLiteral("Points are added to the data set \"%1\".")
                                 .arg(QString::fromStdString(Converter.DataName)));
}

// Wraps round: with three sets, index 2 leads to 3 % 3 = 0. With a single set the index stays the
// same and SwitchDataSet only refreshes the box.
void TForm1::NextDataSet1Click() { SwitchDataSet((Sets.Current() + 1) % Sets.Count()); }

// Adding Count first keeps the left side from going negative, since -1 % 3 is -1 in C++. With
// three sets, index 0 leads to (0 + 3 - 1) % 3 = 2.
void TForm1::PreviousDataSet1Click() { SwitchDataSet((Sets.Current() + Sets.Count() - 1) % Sets.Count()); }

void TForm1::DeleteDataSet(int Index) {
    if (Sets.Count() < 2 || Index < 0 || Index >= Sets.Count()) {
        return;
    }
    // Taken before the removal, after which Index no longer stands for this set.
    const QString name = QString::fromStdString(Sets.Name(Index));
    Drag.Cancel();
    Change(QStringLiteral("Delete Data Set"), [&] {
        Sets.Remove(Index);
        Selected = -1;
        return true;
    });
    statusBar()->showMessage(
        QStringLiteral("The data set \"%1\" was deleted (Edit > Undo brings it back).").arg(name));
}

void TForm1::DeleteDataSet1Click() { DeleteDataSet(Sets.Current()); }

void TForm1::Axistype1Click() {
    AxisDlg->SetXAxis(Converter.XAxisType);
    AxisDlg->SetYAxis(Converter.YAxisType);
    if (!Prompts.Execute(*AxisDlg)) {
        return;
    }
    const Byte x = AxisDlg->GetXAxis();
    const Byte y = AxisDlg->GetYAxis();
    // Checked before either type is assigned, so a refused choice leaves both axes as they were
    // and never applies just one of them.
    if (const std::string fault = Converter.AxisTypesFault(x, y); !fault.empty()) {
        Prompts.Message(this, QString::fromStdString(fault) + QStringLiteral(" The axis types stay as they were."));
        return;
    }
    Converter.XAxisType = x;
    Converter.YAxisType = y;
    ShowAxisType();
    ShowAxes();
    // The new axis types are no undo step; Restored converts the pixels again, so points brought
    // back later fit the types then in force.
    CalibrationChanged();
}

void TForm1::ExtractCurve1Click() {
    if (!Converter.Ready) {
        Prompts.Message(this, QStringLiteral("Calibrate first (\"Start\"): the points of a curve need the axes."));
        return;
    }
    // Nothing is extracted yet: the next press on the picture goes from PictureDown to
    // TakeCurveColour, and Escape calls it off.
    CurvePick->Begin();
}

// Finds the curve with the colour at Pixel and adds its points to the current set as a single undo
// step, so one undo removes the whole curve.
void TForm1::TakeCurveColour(QPoint Pixel) {
    // The click comes some time after ExtractCurve1Click made its check, so the calibration is
    // tested again.
    if (!Converter.Ready) {
        CurvePick->Cancel();
        return;
    }
    const std::vector<TCurvePoint> found = CurvePick->Take(Pixel, Converter);
    if (found.empty()) {
        return;
    }
    std::size_t added = 0;
    int doubtful = 0;
    Change(QStringLiteral("Extract Curve"), [&] {
        for (const TCurvePoint& p : found) {
            const QPoint at(static_cast<int>(std::lround(p.Column)), static_cast<int>(std::lround(p.Row)));
            ValuePair v;
            // Points stored before the set filled up are kept; the message at the end tells the
            // user that some are left out.
            if (Converter.AddPoint({at.x(), at.y()}, v) != PointStored) {
                break;
            }
            TMarkPlace mark = Marks.New(at);
            // Curve places may lie between pixels. A point at column 57, row 103.25 gets its mark
            // at (57, 103), keeps the exact place, and has its value taken at row 103.25.
            if (p.Column != at.x() || p.Row != at.y()) {
                mark.Exact = QPointF(p.Column, p.Row);
                Converter.Data[static_cast<std::size_t>(Converter.Count - 1)] = Converter.ConvertAt(p.Column, p.Row);
            }
            mark.Doubtful = p.Doubtful;
            doubtful += p.Doubtful ? 1 : 0;
            Marks.Points.push_back(mark);
            ++added;
        }
        Selected = Converter.Count - 1;
        // If not one point could be stored, no change is reported to the undo history.
        return added > 0;
    });
    if (doubtful > 0) {
        statusBar()->showMessage(QStringLiteral("%1 of the %2 points are doubtful (marked \"?\" in the point list): "
                                                "the curve was not clear there.")
                                     .arg(doubtful)
                                     .arg(added));
    }
    // With 500 places found and 480 stored, 20 were left out and the user is told.
    if (added < found.size()) {
        Prompts.Message(this, QStringLiteral("Data vector is full!"));
    }
}

// Switching on needs no action here, because PictureMove calls Follow on the next mouse move.
void TForm1::Magnifier1Click(bool On) {
    if (!On) {
        Lens->Hide();
    }
}

void TForm1::Guide1Click() {
    // The guide is made on first use and then kept; as a child of this window it is deleted along
    // with it. Raising and activating bring an already open guide back to the front.
    if (Guide == nullptr) {
        Guide = new TGuideWindow(this);
    }
    Guide->show();
    Guide->raise();
    Guide->activateWindow();
}

void TForm1::ZoomIn1Click() { Zooming->In(); }
void TForm1::ZoomOut1Click() { Zooming->Out(); }
void TForm1::ActualSize1Click() { Zooming->ActualSize(); }

// Saved is tested first, so the question appears only when there are unsaved changes. Ignoring the
// event keeps the window open.
void TForm1::closeEvent(QCloseEvent* Event) {
    if (Saved || Prompts.Ask(this, TQuestion::Confirmation,
                             QStringLiteral("You forgot to save your work. Exit anyway?"))) {
        Event->accept();
    } else {
        Event->ignore();
    }
}

// Handles keys on the picture and the point list, and wheel turns over the scroll area. Returning
// true swallows the event; the rest is passed on for its usual effect.
bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress && (Watched == Image || Watched == &PointList->Table())) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        // Works from both the picture and the table, and the key is swallowed even if no point is
        // selected.
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            DeleteSelectedPoint();
            return true;
        }
        if (CurvePick->Waiting() && key->key() == Qt::Key_Escape) {
            CurvePick->Cancel();
            return true;
        }
        // On the picture the arrow keys move the selected point by one pixel.
        const QPoint step = key->key() == Qt::Key_Left    ? QPoint(-1, 0)
                            : key->key() == Qt::Key_Right ? QPoint(1, 0)
                            : key->key() == Qt::Key_Up    ? QPoint(0, -1)
                            : key->key() == Qt::Key_Down  ? QPoint(0, 1)
                                                          : QPoint();
        // In the table the arrow keys keep their usual job of moving between rows. On the picture
        // they are taken only while a point is selected; up is -1 because pixel rows count
        // downwards.
        if (Watched == Image && !step.isNull() && Selected >= 0) {
            NudgeSelectedPoint(step.x(), step.y());
            return true;
        }
    }
    // A wheel turn that Zooming does not take returns false here and goes on to scroll the
    // picture.
    if (Event->type() == QEvent::Wheel && Watched == ScrollBox1->viewport() &&
        Zooming->Wheel(*static_cast<const QWheelEvent*>(Event))) {
        return true;
    }
    return QMainWindow::eventFilter(Watched, Event);
}

}  // namespace plotpick
