#pragma once
// The capture window of Plotpick: shows a picture of a chart, takes the three
// reference points and their values, calibrates, converts clicks into data
// points and saves them.
//
// The window holds its controls, its handlers and the operations on the data
// set and the reference points. The rest lies in units of their own that the
// window drives:
//   MainMenu      the menu bar, its items and their shortcuts
//   DataSets      the data sets besides the current one
//   EditHistory   undo and redo
//   Marks         the marks over the picture
//   AxisLines     the calibrated axes drawn over the picture
//   ZoomControl   the zoom levels, by the View menu and Ctrl+wheel
//   PointDrag     moving a point by dragging its mark
//   PointList     the dock that lists the points
//   DataExport    the data file, CSV export and the points as text
//   CurvePick     curve extraction: taking the colour, the dialog
//   Magnifier     the loupe that follows the pointer
//   GuideWindow   the user guide, for the Help menu
//   RecentFiles   File > Open Recent

#include "Axisdlg.h"
#include "Convert.h"
#include "CurveExtract.h"
#include "DataSets.h"
#include "Marks.h"
#include "PointDrag.h"
#include "Prompts.h"

#include <QImage>
#include <QMainWindow>
#include <QLineF>
#include <QPoint>
#include <QPointF>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QUndoStack;

namespace plotpick {

class TCurvePick;
class TEditHistory;
class TExtractDialog;
class TGuideWindow;
class TLoupe;
class TMagnifier;
class TPictureView;
class TPointList;
class TRecentFiles;
class TZoomControl;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // Prompts must outlive the window.
    explicit TForm1(TPrompts& Prompts, QWidget* Parent = nullptr);
    ~TForm1() override;

    void ClearConvert();
    void SetDataName();
    void ShowAxisType();

    // A click and a mouse move on the picture, in picture pixels. A click
    // snapped to a marker's centre (Exact) is taken there.
    void FormMouseDown(int X, int Y, std::optional<QPointF> Exact = std::nullopt);
    void FormMouseMove(int X, int Y);

    // Opens a picture file; false when it cannot be read (the user is told
    // why) or the user keeps the points that have not been saved.
    bool OpenPicture(const QString& Path);

    // The data sets: the points of the current one are those of the
    // converter. A new set is made current. Adding, renaming and deleting a
    // set can be undone; switching is no change of the data. AddDataSet is
    // false when Name cannot name a set (the user is told why).
    const TDataSets& DataSets() const { return Sets; }
    bool AddDataSet(const QString& Name);
    void SwitchDataSet(int Index);
    void DeleteDataSet(int Index);

    // The points of the current data set: select one, delete it, move it by whole
    // picture pixels. Every change to the data set and to the reference
    // points can be undone.
    int SelectedPoint() const { return Selected; }
    void SelectPoint(int Index);
    void DeleteSelectedPoint();
    void NudgeSelectedPoint(int DX, int DY);
    QPoint PointPixel(int Index) const;
    QUndoStack& UndoStack() const;
    TLoupe& Magnifier() const;
    TExtractDialog& ExtractDialog() const;
    bool IsPickingColour() const;
    // Where a click on Pixel would be taken when it snaps to a marker's
    // centre (View > Snap to Markers, after Start); none when it would not.
    std::optional<QPointF> SnapAt(QPoint Pixel) const;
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

    // Sessions (see Session.h): the picture, its calibration and the data
    // set kept in a file and brought back. False when nothing was written or
    // opened (the user is told why, or chose not to).
    bool SaveSession(const QString& Path);
    bool OpenSession(const QString& Path);
    static QString SessionFilter();
    // Replaces the data set with one of the data file at Path (the user
    // chooses which when it holds several), each point placed on the picture
    // by the calibration in force, so that it can be edited and saved again.
    bool OpenDataFile(const QString& Path);
    // Opens a session file (*.plotpick) as a session, any other file as a
    // picture.
    bool OpenAnyFile(const QString& Path);
    TRecentFiles& RecentFiles() const { return *Recent; }

    // The filters of the two file dialogs.
    static QString OpenFilter();
    static QString SaveFilter();

public slots:
    void Open1Click();
    void Save1Click();
    void SaveSession1Click();
    void OpenSession1Click();
    void OpenDataFile1Click();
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
    void NewDataSet1Click();
    void NextDataSet1Click();
    void PreviousDataSet1Click();
    void DeleteDataSet1Click();
    void Axistype1Click();
    void ZoomIn1Click();
    void ZoomOut1Click();
    void ActualSize1Click();
    void Guide1Click();

protected:
    void closeEvent(QCloseEvent* Event) override;
    // A picture, a PDF or a session file dropped on the window is opened as
    // File > Open or File > Open Session would.
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    enum TRefIndex { OriginRef, TopRef, RightRef };

    // Runs Edit and records what it changed as one undoable step named Text.
    void Change(const QString& Text, const std::function<bool()>& Edit);
    // After undo or redo has put the data set and the reference points back.
    void Restored();
    // After any change of the data set: marks, list, panels.
    void DataChanged();
    // Works out every point's values again from its pixel with the
    // calibration in force; the number of points whose values changed.
    int ConvertPointsAgain();
    // After "Start" or new axis types: the points follow, and the user is
    // told when their values changed.
    void CalibrationChanged();
    void RefreshPointList();
    // The data set box and the Delete Data Set item, after the sets changed.
    void RefreshSetBox();
    // Why Name cannot name a data set; empty when it can.
    QString NameFault(const QString& Name) const;
    void ShowAxes();
    void MovePoint(int Index, QPoint To);
    void PictureDown(QPoint Pixel, Qt::MouseButton Button, QPointF Position);
    void PictureMove(QPoint Pixel, Qt::MouseButtons Buttons, QPointF Position);
    void PictureUp(QPoint Pixel);
    void TakeCurveColour(QPoint Pixel);
    void ShowTitle();
    // True when the data set may be dropped for the picture named Picture:
    // it holds no points that need saving, or the user agrees to lose them.
    bool MayDropPoints(const QString& Picture);

    QWidget* BuildTopBar();
    QWidget* BuildCoordPanel();
    void ShowValues(const ValuePair& V);
    // Hands the marks of the points, the reference points and the last
    // click to the picture.
    void RefreshMarks();
    // The number in a value edit; none (and the user is told, naming the
    // edit by Caption) when its text is not a number.
    std::optional<double> ReadValue(const QLineEdit* Edit, const QString& Caption);
    void SetReference(TRefIndex Which);

    TPrompts& Prompts;
    IntPair LastClick;
    TConvert Converter;
    bool Saved = true;
    QString PictureFile;
    TMarkBook Marks;
    TDataSets Sets{Converter, Marks};
    int Selected = -1;  // the selected point, -1 for none
    TPointDrag Drag;
    std::vector<QLineF> ShownAxes;
    std::unique_ptr<TEditHistory> History;
    std::unique_ptr<TPointList> PointList;
    std::unique_ptr<TZoomControl> Zooming;
    std::unique_ptr<TMagnifier> Lens;
    std::unique_ptr<TCurvePick> CurvePick;
    std::unique_ptr<TRecentFiles> Recent;
    QAction* MagnifierItem = nullptr;
    QAction* SnapItem = nullptr;
    QAction* DeleteSetItem = nullptr;
    QComboBox* SetBox = nullptr;
    QCheckBox* AffineBox = nullptr;
    QLineEdit* EditXTop = nullptr;
    QLineEdit* EditYRight = nullptr;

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
    TGuideWindow* Guide = nullptr;   // made when first asked for; a child
};

}  // namespace plotpick
