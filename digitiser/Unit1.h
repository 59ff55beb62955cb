#pragma once
// The capture window of Plotpick: shows a picture of a chart, takes the three
// reference points and their values, calibrates, converts clicks into data
// points and saves them.

#include "Axisdlg.h"
#include "Convert.h"
#include "Prompts.h"

#include <QImage>
#include <QMainWindow>
#include <QPoint>

#include <array>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;

namespace plotpick {

class TPictureView;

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
    // Where a mark is drawn; a mark that a pasted picture covered is no
    // longer shown.
    struct TMarkPlace {
        QPoint At;
        bool Shown = true;
    };
    enum TRefIndex { OriginRef, TopRef, RightRef };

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
