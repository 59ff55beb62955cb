#pragma once
// The results window: charts of the key series of every run of the session,
// overlaid so that runs can be compared, with the list of runs beside them.
//
// Each run keeps one colour; within a chart its lines differ by pen style
// (solid, dashed, dotted). A series is named "<run label>: <line name>" (the
// output column's heading, "Total organic C") and its legend entry "<run
// number> <line legend>" ("1 Total"), the run number being the one the list
// shows before the label. The value axis names the lines' units. Each chart saves as a PNG picture, and the data of
// all runs shown as one CSV file (RunSeriesCsv's layout).
//
//   TResultsForm results(prompts);
//   results.AddRun(MakeRunSeries(collector, store.SiteInfo, label));
//   results.show();

#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>
#include <vector>

#include "app/RunSeries.h"

class QChart;
class QChartView;
class QListWidget;
class QPushButton;
class QValueAxis;

namespace pkavra {

class TPrompts;

class TResultsForm : public QWidget {
    Q_OBJECT

public:
    explicit TResultsForm(TPrompts& Prompts, QWidget* Parent = nullptr);
    ~TResultsForm() override;

    // Adds a run to the view, as the last one of the list.
    void AddRun(RunSeries Run);
    // Removes the run at Index (0 = the first in the list) with its series;
    // an index out of range does nothing.
    void RemoveRun(int Index);
    int RunCount() const { return static_cast<int>(runs_.size()); }
    const RunSeries& Run(int Index) const { return runs_.at(static_cast<std::size_t>(Index)); }
    const std::vector<RunSeries>& Runs() const { return runs_; }
    // The number the list and the legends show for the run at Index.
    int RunNumber(int Index) const { return numbers_.at(static_cast<std::size_t>(Index)); }

    // The charts by title (ResultChartTitles); nullptr for another title.
    QChart* Chart(const QString& Title) const;
    QChartView* ChartView(const QString& Title) const;
    QStringList ChartTitles() const;

    // The commands behind the buttons. Each asks for the file name; false when
    // the user cancels or the file cannot be written (the error is shown).
    bool SaveChartPng(const QString& Title);
    bool SaveCsv();

private:
    struct ChartPanel {
        std::string Title;
        QChart* Chart = nullptr;
        QChartView* View = nullptr;
        QValueAxis* Years = nullptr;
        QValueAxis* Values = nullptr;
    };

    void AddSeriesOf(const RunSeries& Run, int Number);
    void UpdateAxes();
    void UpdateButtons();
    void RemoveSelectedRun();
    const ChartPanel* PanelOf(const QString& Title) const;

    TPrompts& prompts_;
    std::vector<RunSeries> runs_;
    std::vector<int> numbers_;  // per run; never reused within a session
    std::vector<ChartPanel> panels_;
    int nextNumber_ = 1;
    QListWidget* list_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* saveCsv_ = nullptr;
};

}  // namespace pkavra
