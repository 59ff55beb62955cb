#pragma once
// The results window: charts of the key series of every run of the session,
// overlaid so that runs can be compared, with the list of runs beside them.
//
// The list is the key to the runs: each run keeps one colour of its own (a
// fixed palette, then hues spread around the colour wheel, so no two runs of
// a session share one), shown by its number and label. The selected run is
// drawn bold, the others thinner. Within a chart a run's lines differ by pen
// style (solid, dashed, dotted); a key below the chart names those styles
// once, however many runs there are (the charts have no legend that would
// grow with the runs). A run whose values equal an earlier one's (in all
// years, or in the first years they share) hides it exactly there, so the
// list says so. Each chart saves as a PNG picture with the keys to its lines
// and to every run below it.
//
// A series is named "<run label>: <line name>" (the output column's heading,
// "Total organic C"). Each value axis carries one unit of the output column
// table: a chart whose lines have two units (a pool and its yearly flows)
// has a second axis on the right for the second unit.
//
// Each chart saves as a PNG picture of the size and resolution chosen beside
// the list (the resolution is written into the file), and the data of all
// runs shown as one CSV file (RunSeriesCsv's layout).
//
// A run whose input workbook holds observations shows them as points, in
// the run's colour, on every chart with a line of their quantity (Total
// organic C on "Soil organic carbon"), and beside that chart its goodness of
// fit per run and quantity (n, bias, RMSE, relative RMSE, NSE, R², d).
//
// The window opens on the screen's available area, the first time beside
// the main window, later where the user left it (QSettings); it shows and
// rises without taking the keyboard focus from the window the user works in.
//
//   TResultsForm results(prompts);
//   results.AddRun(MakeRunSeries(collector, store.SiteInfo, label));
//   results.show();

#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "app/ObservedResults.h"
#include "app/RunSeries.h"

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineSeries;
class QListWidget;
class QPushButton;
class QValueAxis;

namespace pkavra {

class TPrompts;

// The colour of the run numbered Number (1, 2, ...).
QColor RunColour(int Number);

// A size and resolution for the saved chart pictures; Dpi 0 with an empty
// size is "as on screen".
struct PictureSize {
    QString Name;  // "1600 × 1000 pixels, 300 dpi (13.5 cm wide)"
    QSize Pixels;
    int Dpi = 0;
};
const std::vector<PictureSize>& PictureSizes();

class TResultsForm : public QWidget {
    Q_OBJECT

public:
    explicit TResultsForm(TPrompts& Prompts, QWidget* Parent = nullptr);
    ~TResultsForm() override;

    // Adds a run to the view, as the last one of the list, and selects it;
    // with its goodness of fit when its input holds observations.
    void AddRun(RunSeries Run, ObservedFit Fit = {});
    // Removes the run at Index (0 = the first in the list) with its series;
    // an index out of range does nothing.
    void RemoveRun(int Index);
    int RunCount() const { return static_cast<int>(runs_.size()); }
    const RunSeries& Run(int Index) const { return runs_.at(static_cast<std::size_t>(Index)); }
    const std::vector<RunSeries>& Runs() const { return runs_; }
    // The number the list shows for the run at Index.
    int RunNumber(int Index) const { return numbers_.at(static_cast<std::size_t>(Index)); }

    // The charts by title (ResultChartTitles); nullptr for another title.
    QChart* Chart(const QString& Title) const;
    QChartView* ChartView(const QString& Title) const;
    QStringList ChartTitles() const;
    // The statistics beside a chart, as shown (empty without observations on it).
    QString FitText(const QString& Title) const;

    // The commands behind the buttons. Each asks for the file name; false when
    // the user cancels or the file cannot be written (the error is shown).
    // The picture has the size chosen in the window (PictureSizes).
    bool SaveChartPng(const QString& Title);
    bool SaveCsv();

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    struct ValueAxis {
        std::string Unit;  // empty until a line claims the axis
        QValueAxis* Axis = nullptr;
    };
    struct ChartPanel {
        std::string Title;
        QChart* Chart = nullptr;
        QChartView* View = nullptr;
        QValueAxis* Years = nullptr;
        std::vector<ValueAxis> Values;  // the left one, then the right one
        QLabel* Key = nullptr;          // the line styles' names, below the chart
        QStringList KeyNames;           // empty for a chart of one line
        QLabel* Fit = nullptr;          // the goodness of fit, beside the chart
    };

    void AddSeriesOf(const RunSeries& Run, int Number);
    void AddObservedOf(const RunSeries& Run, const ObservedFit& Fit, int Number);
    void UpdateFitTexts();
    QValueAxis* AxisFor(ChartPanel& Panel, const std::string& Unit);
    void UpdateAxes();
    void UpdateButtons();
    void UpdateEmphasis(bool Selected = true);
    void RemoveSelectedRun();
    QString ItemText(std::size_t Index) const;
    void UpdateItemTexts();
    void PlaceOnScreen();
    QImage ChartPicture(const ChartPanel& Panel, const PictureSize& Size);
    const ChartPanel* PanelOf(const QString& Title) const;

    TPrompts& prompts_;
    std::vector<RunSeries> runs_;
    std::vector<ObservedFit> fits_;  // per run
    std::vector<int> numbers_;  // per run; never reused within a session
    std::vector<ChartPanel> panels_;
    int nextNumber_ = 1;
    bool placed_ = false;
    QListWidget* list_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* saveCsv_ = nullptr;
    QComboBox* pictureSize_ = nullptr;
};

}  // namespace pkavra
