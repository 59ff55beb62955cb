#pragma once
// The capture window of Plotpick: shows a picture of a chart, takes the three
// reference points and their values, calibrates, converts clicks into data
// points and saves them.

#include "Axisdlg.h"
#include "Convert.h"
#include "CurveExtract.h"
#include "Prompts.h"

#include <QImage>
#include <QMainWindow>
#include <QLineF>
#include <QPoint>

#include <array>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QTableView;
class QUndoStack;

namespace plotpick {

class TExtractDialog;
class TLoupe;
class TPictureView;
class TPointModel;

// Mark colours.
inline constexpr QRgb MarkRed = 0xFFFF0000;    // every click
inline constexpr QRgb MarkBlue = 0xFF0000FF;   // a click that became a data point
inline constexpr QRgb MarkGreen = 0xFF008000;  // a reference point

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // Prompts must outlive the window.
    explicit TForm1(TPrompts& Prompts, QWidget* Parent = nullptr);
    ~TForm1() override;

    void ClearConvert();
    void SetDataName();
    void ShowAxisType();

    // A click and a mouse move on the picture, in picture pixels.
    void FormMouseDown(int X, int Y);
    void FormMouseMove(int X, int Y);

    // Opens a picture file; false (and the user is told why) when it cannot
    // be read.
    bool OpenPicture(const QString& Path);

    // The points of the data set: select one, delete it, move it by whole
    // picture pixels. Every change to the data set and to the reference
    // points can be undone.
    int SelectedPoint() const { return Selected; }
    void SelectPoint(int Index);
    void DeleteSelectedPoint();
    void NudgeSelectedPoint(int DX, int DY);
    QPoint PointPixel(int Index) const;
    QUndoStack& UndoStack() const { return *Undo; }
    TLoupe& Magnifier() const { return *Loupe; }
    TExtractDialog& ExtractDialog() const { return *ExtractDlg; }
    bool IsPickingColour() const { return PickingColour; }
    // The calibrated axes as shown over the picture.
    const std::vector<QLineF>& AxisLines() const { return ShownAxes; }

    const TConvert& GetConverter() const { return Converter; }
    bool IsSaved() const { return Saved; }
    const QString& GetPictureFile() const { return PictureFile; }
    IntPair GetLastClick() const { return LastClick; }
    const QImage& Picture() const;
    TPictureView& ImageView() const { return *Image; }
    TAxisDialog& AxisDialog() const { return *AxisDlg; }
    double Zoom() const;

    // The filters of the two file dialogs.
    static QString OpenFilter();
    static QString SaveFilter();

public slots:
    void Open1Click();
    void Save1Click();
    void Exit1Click();
    void Copy1Click();
    void Paste1Click();
    void Undo1Click();
    void Redo1Click();
    void CopyPoints1Click();
    void DeletePoint1Click();
    void ExportCsv1Click();
    void ExportDataFile1Click();
    void ExtractCurve1Click();
    void Magnifier1Click(bool On);
    void AffineBoxClick(bool On);
    void SetOriginMenuClick();
    void SetTopMenuClick();
    void SetRightMenuClick();
    void SetPixelValue();
    void Clear1Click();
    void setName1Click();
    void Axistype1Click();
    void ZoomIn1Click();
    void ZoomOut1Click();
    void ActualSize1Click();

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    class TChange;
    friend class TChange;
    // Where a mark is drawn, and when it was placed: a picture pasted over
    // it later hides it.
    struct TMarkPlace {
        QPoint At;
        int Stamp = 0;
    };
    enum TRefIndex { OriginRef, TopRef, RightRef };

    // Everything that undo and redo bring back: the data set and the
    // reference points with their marks. The calibration itself stays as
    // "Start" made it.
    struct TState {
        std::string Name;
        std::vector<ValuePair> Values;
        std::vector<TMarkPlace> Marks;
        std::array<RefPoint, 3> Refs{};
        std::array<bool, 3> RefSet{};
        std::array<std::optional<TMarkPlace>, 3> RefMarks;
    };
    TState Capture() const;
    void Restore(const TState& State);
    // Runs Edit and records what it changed as one undoable step named Text.
    template <typename F>
    void Change(const QString& Text, F Edit);
    // After any change of the data set: marks, list, panels.
    void DataChanged();
    void RefreshPointList();
    void ShowAxes();
    int PointAt(QPoint Pixel) const;
    void MovePoint(int Index, QPoint To);
    void PictureDown(QPoint Pixel, Qt::MouseButton Button);
    void PictureMove(QPoint Pixel, Qt::MouseButtons Buttons);
    void PictureUp(QPoint Pixel);
    void TakeCurveColour(QPoint Pixel);
    bool WriteText(const QString& Path, const QByteArray& Bytes);
    QString CsvFilter() const { return QStringLiteral("CSV files (*.csv)"); }
    void ShowTitle();

    void BuildMenus();
    QWidget* BuildTopBar();
    QWidget* BuildCoordPanel();
    QAction* AddItem(QMenu* Menu, const QString& Caption, const QString& Name,
                     void (TForm1::*Handler)());
    void ShowValues(const ValuePair& V);
    // Hands the marks of the points, the reference points and the last
    // click to the picture.
    void RefreshMarks();
    // The number in a value edit; none (and the user is told, naming the
    // edit by Caption) when its text is not a number.
    std::optional<double> ReadValue(const QLineEdit* Edit, const QString& Caption);
    void SetReference(TRefIndex Which);
    // Zoom to level Index of the zoom table, keeping the picture pixel under
    // Anchor (viewport coordinates) where it is.
    void SetZoomIndex(int Index, QPoint Anchor);
    void SetZoomIndex(int Index);

    TPrompts& Prompts;
    IntPair LastClick;
    TConvert Converter;
    bool Saved = true;
    QString PictureFile;
    std::vector<TMarkPlace> PointMarks;  // one per point of the data set
    std::array<std::optional<TMarkPlace>, 3> RefMarks;
    std::optional<TMarkPlace> LooseMark;  // a click that became no point, until the next mark
    int Selected = -1;  // the selected point, -1 for none
    // A point being dragged with the mouse: its index and where it was.
    int Dragged = -1;
    QPoint DragFrom;
    bool DragMoved = false;
    bool PickingColour = false;  // the next click takes the curve colour
    QPoint PressedAt;
    int MarkClock = 0;  // stamps of marks and pastes, in the order they happened
    std::vector<std::pair<int, QRect>> Pastes;  // stamp and area of each paste
    TMarkPlace NewMark(QPoint At) { return {At, ++MarkClock}; }
    bool Covered(const TMarkPlace& Mark) const;
    std::vector<QLineF> ShownAxes;
    QUndoStack* Undo = nullptr;
    TPointModel* PointRows = nullptr;
    QTableView* PointTable = nullptr;
    QDockWidget* PointDock = nullptr;
    TLoupe* Loupe = nullptr;
    TExtractDialog* ExtractDlg = nullptr;
    QAction* MagnifierItem = nullptr;
    QCheckBox* AffineBox = nullptr;
    QLineEdit* EditXTop = nullptr;
    QLineEdit* EditYRight = nullptr;
    int ZoomIndex = 0;
    int WheelSteps = 0;  // wheel turns smaller than one notch, added up

    TPictureView* Image = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QLabel* NamePanel = nullptr;
    QLabel* XAxisPanel = nullptr;
    QLabel* YAxisPanel = nullptr;
    QLabel* ZoomPanel = nullptr;
    QLabel* ReadyPanel = nullptr;
    QLabel* CurrentPanel = nullptr;
    QLabel* Xpanel = nullptr;
    QLabel* YPanel = nullptr;
    QLabel* XValPanel = nullptr;
    QLabel* YValPanel = nullptr;
    QLineEdit* EditX0 = nullptr;
    QLineEdit* EditY0 = nullptr;
    QLineEdit* EditXRight = nullptr;
    QLineEdit* EditYTop = nullptr;
    TAxisDialog* AxisDlg = nullptr;  // a child: the window owns it
};

}  // namespace plotpick
