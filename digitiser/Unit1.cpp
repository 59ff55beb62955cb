#include "Unit1.h"

#include "PictureFile.h"
#include "PictureView.h"
#include "ValueText.h"

#include <QAction>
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

TForm1::TForm1(TPrompts& Prompts, QWidget* Parent) : QMainWindow(Parent), Prompts(Prompts) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Dunby's Data Capture Program"));
    setCursor(Qt::CrossCursor);

    Image = new TPictureView;
    QImage empty(200, 200, QImage::Format_RGB32);
    empty.fill(Qt::white);
    Image->SetPicture(empty);
    ZoomIndex = ActualSizeIndex;
    connect(Image, &TPictureView::PictureMouseDown, this, [this](QPoint P) { FormMouseDown(P.x(), P.y()); });
    connect(Image, &TPictureView::PictureMouseMove, this, [this](QPoint P) { FormMouseMove(P.x(), P.y()); });

    ScrollBox1 = new QScrollArea;
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setWidget(Image);
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScrollBox1->setBackgroundRole(QPalette::Dark);
    ScrollBox1->viewport()->installEventFilter(this);

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(BuildTopBar());
    column->addWidget(ScrollBox1, 1);
    column->addWidget(BuildCoordPanel());
    setCentralWidget(central);
    BuildMenus();

    AxisDlg = new TAxisDialog(this);
    ShowAxisType();
    resize(780, 580);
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
    grid->addWidget(EditXRight, 1, 4);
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
    grid->setColumnStretch(9, 1);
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
    file->addSeparator();
    AddItem(file, QStringLiteral("E&xit"), QStringLiteral("Exit1"), &TForm1::Exit1Click);

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("Edit1"));
    AddItem(edit, QStringLiteral("&Copy"), QStringLiteral("Copy1"), &TForm1::Copy1Click);
    AddItem(edit, QStringLiteral("&Paste"), QStringLiteral("Paste1"), &TForm1::Paste1Click);
    edit->addSeparator();
    AddItem(edit, QStringLiteral("&Undo Last Point"), QStringLiteral("Undo1"), &TForm1::Undo1Click)
        ->setShortcut(QKeySequence::Undo);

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

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("View1"));
    AddItem(view, QStringLiteral("Zoom &In"), QStringLiteral("ZoomIn1"), &TForm1::ZoomIn1Click)
        ->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    AddItem(view, QStringLiteral("Zoom &Out"), QStringLiteral("ZoomOut1"), &TForm1::ZoomOut1Click)
        ->setShortcut(QKeySequence::ZoomOut);
    AddItem(view, QStringLiteral("&Actual Size"), QStringLiteral("ActualSize1"), &TForm1::ActualSize1Click)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
}

const QImage& TForm1::Picture() const { return Image->Picture(); }

double TForm1::Zoom() const { return Image->Zoom(); }

void TForm1::RefreshMarks() {
    std::vector<TMark> marks;
    marks.reserve(PointMarks.size() + 4);
    for (const TMarkPlace& p : PointMarks) {
        if (p.Shown) {
            marks.push_back({p.At, MarkBlue});
        }
    }
    for (const auto& r : RefMarks) {
        if (r && r->Shown) {
            marks.push_back({r->At, MarkGreen});
        }
    }
    if (LooseMark && LooseMark->Shown) {
        marks.push_back({LooseMark->At, MarkRed});
    }
    Image->SetMarks(std::move(marks));
}

void TForm1::ClearConvert() {
    Saved = false;
    Converter.Restart();
    PointMarks.clear();
    RefMarks = {};
    LooseMark.reset();
    RefreshMarks();
    EditX0->clear();
    EditY0->clear();
    EditXRight->clear();
    EditYTop->clear();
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
    Converter.SetName(name.toStdString());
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
    const int result = Converter.AddPoint(LastClick, v);
    // A click that became no point shows where it was, for the reference
    // buttons, until the next mark replaces it.
    LooseMark.reset();
    if (result == PointStored) {
        ShowValues(v);
        PointMarks.push_back({QPoint(X, Y), true});
        // A new point is work to save, also after an earlier save.
        Saved = false;
    } else {
        LooseMark = TMarkPlace{QPoint(X, Y), true};
    }
    RefreshMarks();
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
    RefPoint p{LastClick.X, LastClick.Y, 0.0, 0.0};
    if (Which == OriginRef) {
        const auto x = ReadValue(EditX0, QStringLiteral("Origin X value"));
        const auto y = x ? ReadValue(EditY0, QStringLiteral("Origin Y value")) : std::nullopt;
        if (!y) {
            return;
        }
        p.ValueX = *x;
        p.ValueY = *y;
        Converter.SetOrigin(p);
    } else if (Which == TopRef) {
        const auto y = ReadValue(EditYTop, QStringLiteral("Top Y value"));
        if (!y) {
            return;
        }
        p.ValueY = *y;
        Converter.SetTop(p);
    } else {
        const auto x = ReadValue(EditXRight, QStringLiteral("Right X value"));
        if (!x) {
            return;
        }
        p.ValueX = *x;
        Converter.SetRight(p);
    }
    RefMarks[static_cast<std::size_t>(Which)] = TMarkPlace{QPoint(LastClick.X, LastClick.Y), true};
    LooseMark.reset();
    RefreshMarks();
}

void TForm1::SetOriginMenuClick() { SetReference(OriginRef); }
void TForm1::SetTopMenuClick() { SetReference(TopRef); }
void TForm1::SetRightMenuClick() { SetReference(RightRef); }

void TForm1::SetPixelValue() {
    if (!Converter.OriginSet || !Converter.TopSet || !Converter.RightSet) {
        Prompts.Message(this, QStringLiteral("Set coordinate values first"));
        return;
    }
    if (const std::string fault = Converter.CalibrationFault(); !fault.empty()) {
        Prompts.Message(this, QString::fromStdString(fault));
        return;
    }
    if (Converter.Calibrate()) {
        Converter.Ready = true;
        ReadyPanel->setText(ReadyText);
    } else {
        Prompts.Message(this, QStringLiteral("Logical coordinates are incorrect!"));
    }
}

void TForm1::Open1Click() {
    const QString path = Prompts.OpenFileName(this, OpenFilter());
    if (path.isEmpty()) {
        return;
    }
    const TPictureLoad load = LoadPicture(path);
    if (load.Picture.isNull()) {
        Prompts.Error(this, QStringLiteral("Cannot open the picture \"%1\": %2")
                                .arg(QDir::toNativeSeparators(path), load.Error));
        return;
    }
    PictureFile = path;
    Image->SetPicture(load.Picture);
    ClearConvert();
    // Nothing of the previous picture stays on show.
    LastClick = {};
    for (QLabel* panel : {Xpanel, YPanel, XValPanel, YValPanel, CurrentPanel}) {
        panel->clear();
    }
    ScrollBox1->horizontalScrollBar()->setValue(0);
    ScrollBox1->verticalScrollBar()->setValue(0);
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
    Saved = true;
    Converter.ClearData();
    PointMarks.clear();
    RefreshMarks();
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
    const QRect covered = pasted.rect();
    auto cover = [&covered](TMarkPlace& m) {
        if (QRect(m.At.x() - 2, m.At.y() - 2, 5, 5).intersects(covered)) {
            m.Shown = false;
        }
    };
    for (TMarkPlace& m : PointMarks) {
        cover(m);
    }
    for (auto& r : RefMarks) {
        if (r) {
            cover(*r);
        }
    }
    if (LooseMark) {
        cover(*LooseMark);
    }
    RefreshMarks();
}

void TForm1::Undo1Click() {
    if (PointMarks.empty() || !Converter.RemoveLastPoint()) {
        return;
    }
    PointMarks.pop_back();
    RefreshMarks();
    if (Converter.Count > 0) {
        ShowValues(Converter.Data[static_cast<std::size_t>(Converter.Count - 1)]);
    } else {
        XValPanel->clear();
        YValPanel->clear();
    }
}

void TForm1::Clear1Click() {
    if (Prompts.Ask(this, TQuestion::Confirmation,
                    QStringLiteral("Clear current data and name? (coordinates will not be deleted)"))) {
        Converter.ClearData();
        PointMarks.clear();
        RefreshMarks();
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

}  // namespace plotpick
