#include "FResults.h"

#include <QBuffer>
#include <QByteArray>
#include <QChart>
#include <QChartView>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <tuple>

#include "Prompts.h"
#include "io/FileOps.h"

namespace pkavra {

namespace {

// One colour per run, repeating after eight runs.
QColor RunColour(int number) {
    static const std::array<QColor, 8> colours{QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                                               QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                                               QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                               QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};
    return colours[static_cast<std::size_t>(number - 1) % colours.size()];
}

Qt::PenStyle LineStyle(std::size_t line) {
    static const std::array<Qt::PenStyle, 4> styles{Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
    return styles[line % styles.size()];
}

// "Standing biomass" -> "StandingBiomass", for object names.
QString CamelName(std::string_view title) {
    QString out;
    bool upper = true;
    for (char c : title) {
        if (c == ' ') {
            upper = true;
            continue;
        }
        out += upper ? QChar(c).toUpper() : QChar(c);
        upper = false;
    }
    return out;
}

// A step of 1, 2 or 5 times a power of ten giving about `ticks` intervals over `span`.
double NiceStep(double span, int ticks) {
    if (span <= 0) return 1;
    const double raw = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power) return m * power;
    return 10 * power;
}

// The value axis for values from `low` to `high`: from zero (or the lowest
// value when negative) to a round number above the highest; when the values
// change little against their size (soil depth), around the values only, so
// the change shows. Returns the range and the number of ticks.
std::tuple<double, double, int> ValueRange(double low, double high) {
    if (!(low <= high)) low = high = 0;  // no values
    if (low > 0 && high - low < 0.25 * high) {
        const double margin = std::max((high - low) * 0.1, high * 0.01);
        low -= margin;
        high += margin;
    } else {
        low = std::min(low, 0.0);
        if (high <= low) high = low + 1;
    }
    const double step = NiceStep(high - low, 5);
    const double from = std::floor(low / step) * step;
    const double to = std::ceil(high / step) * step;
    return {from, to, static_cast<int>(std::lround((to - from) / step)) + 1};
}

const char* const RunNumberProperty = "runNumber";

std::filesystem::path ToPath(const QString& file) { return std::filesystem::path(QFile::encodeName(file).toStdString()); }

// The chosen name with `suffix` added when it has none.
QString WithSuffix(QString file, const QString& suffix) {
    if (QFileInfo(file).suffix().isEmpty()) file += "." + suffix;
    return file;
}

}  // namespace

TResultsForm::TResultsForm(TPrompts& Prompts, QWidget* Parent) : QWidget(Parent, Qt::Window), prompts_(Prompts) {
    setObjectName("ResultsForm");
    setWindowTitle(tr("Pkavra results"));

    // The runs: the list, and the commands on them.
    auto* side = new QWidget;
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    auto* runsLabel = new QLabel(tr("&Runs"));
    runsLabel->setObjectName("Lbl_Runs");
    list_ = new QListWidget;
    list_->setObjectName("List_Runs");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setWordWrap(true);
    runsLabel->setBuddy(list_);
    remove_ = new QPushButton(tr("Remo&ve run"));
    remove_->setObjectName("Btn_Remove");
    remove_->setToolTip(tr("Takes the selected run out of the charts"));
    saveCsv_ = new QPushButton(tr("Save data as &CSV..."));
    saveCsv_->setObjectName("Btn_SaveCsv");
    saveCsv_->setToolTip(tr("Saves the values of every run shown, one line per run, chart line and year"));
    sideLayout->addWidget(runsLabel);
    sideLayout->addWidget(list_, 1);
    sideLayout->addWidget(remove_);
    sideLayout->addWidget(saveCsv_);
    connect(remove_, &QPushButton::clicked, this, &TResultsForm::RemoveSelectedRun);
    connect(saveCsv_, &QPushButton::clicked, this, [this] { SaveCsv(); });
    connect(list_, &QListWidget::currentRowChanged, this, &TResultsForm::UpdateButtons);

    // The charts, three to a row, each with its save button.
    auto* charts = new QWidget;
    auto* grid = new QGridLayout(charts);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    constexpr int columns = 3;
    int index = 0;
    for (std::string_view title : ResultChartTitles) {
        ChartPanel panel;
        panel.Title = std::string(title);
        panel.Chart = new QChart;
        panel.Chart->setTitle(QString::fromStdString(panel.Title));
        QFont titleFont = panel.Chart->titleFont();
        titleFont.setBold(true);
        panel.Chart->setTitleFont(titleFont);
        panel.Chart->setMargins(QMargins(4, 4, 4, 4));
        panel.Chart->layout()->setContentsMargins(0, 0, 0, 0);
        panel.Chart->setBackgroundRoundness(0);
        // Beside the plot, one entry a line: "1 Tree", "2 Tree" (run number, line).
        QLegend* legend = panel.Chart->legend();
        legend->setAlignment(Qt::AlignRight);
        legend->setMarkerShape(QLegend::MarkerShapeFromSeries);
        QFont legendFont = legend->font();
        legendFont.setPointSizeF(legendFont.pointSizeF() * 0.85);
        legend->setFont(legendFont);
        panel.Years = new QValueAxis;
        panel.Years->setTitleText(tr("Year"));
        panel.Years->setLabelFormat("%d");
        panel.Years->setTickType(QValueAxis::TicksDynamic);
        panel.Years->setTickAnchor(0);
        panel.Values = new QValueAxis;
        panel.Values->setLabelFormat("%g");
        panel.Chart->addAxis(panel.Years, Qt::AlignBottom);
        panel.Chart->addAxis(panel.Values, Qt::AlignLeft);

        panel.View = new QChartView(panel.Chart);
        panel.View->setObjectName("ChartView_" + CamelName(title));
        panel.View->setRenderHint(QPainter::Antialiasing);
        panel.View->setMinimumSize(300, 220);

        auto* save = new QPushButton(tr("Save as PNG..."));
        save->setObjectName("Btn_SavePng_" + CamelName(title));
        save->setToolTip(tr("Saves the chart \"%1\" as a PNG picture").arg(panel.Chart->title()));
        const QString chartTitle = panel.Chart->title();
        connect(save, &QPushButton::clicked, this, [this, chartTitle] { SaveChartPng(chartTitle); });

        auto* cell = new QWidget;
        auto* cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setSpacing(0);
        cellLayout->addWidget(panel.View, 1);
        cellLayout->addWidget(save, 0, Qt::AlignRight);
        grid->addWidget(cell, index / columns, index % columns);
        panels_.push_back(panel);
        ++index;
    }

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName("Splitter_Results");
    splitter->addWidget(side);
    splitter->addWidget(charts);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 1160});
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(splitter);
    resize(1400, 900);

    UpdateAxes();
    UpdateButtons();
}

TResultsForm::~TResultsForm() = default;

void TResultsForm::AddRun(RunSeries Run) {
    const int number = nextNumber_++;
    runs_.push_back(std::move(Run));
    numbers_.push_back(number);
    const RunSeries& run = runs_.back();

    QPixmap swatch(14, 14);
    swatch.fill(RunColour(number));
    auto* item = new QListWidgetItem(QIcon(swatch), QString("%1  %2").arg(number).arg(QString::fromStdString(run.Label)));
    item->setToolTip(QString::fromStdString(run.Label));
    list_->addItem(item);
    list_->setCurrentRow(list_->count() - 1);

    // The axes take their new ranges before the new series are attached:
    // each change of a range lays out every series already on the chart.
    UpdateAxes();
    AddSeriesOf(run, number);
    UpdateButtons();
}

void TResultsForm::AddSeriesOf(const RunSeries& Run, int Number) {
    const QString label = QString::fromStdString(Run.Label);
    for (ChartPanel& panel : panels_) {
        const RunChart& chart = Run.Chart(panel.Title);
        for (std::size_t l = 0; l < chart.Lines.size(); ++l) {
            const SeriesLine& line = chart.Lines[l];
            auto* series = new QLineSeries;
            series->setName(label + ": " + QString::fromStdString(line.Name));
            series->setProperty(RunNumberProperty, Number);
            QPen pen(RunColour(Number));
            pen.setWidthF(2);
            pen.setStyle(LineStyle(l));
            series->setPen(pen);
            QList<QPointF> points;
            points.reserve(static_cast<qsizetype>(line.Values.size()));
            for (std::size_t i = 0; i < line.Values.size() && i < Run.Years.size(); ++i)
                if (line.Values[i]) points.append(QPointF(Run.Years[i], *line.Values[i]));
            series->replace(points);
            panel.Chart->addSeries(series);
            series->attachAxis(panel.Years);
            series->attachAxis(panel.Values);
            const QString legend = chart.Lines.size() == 1
                                       ? QString::number(Number)
                                       : QString("%1 %2").arg(Number).arg(QString::fromStdString(line.Legend));
            for (QLegendMarker* marker : panel.Chart->legend()->markers(series)) marker->setLabel(legend);
        }
    }
}

void TResultsForm::RemoveRun(int Index) {
    if (Index < 0 || Index >= RunCount()) return;
    const int number = numbers_[static_cast<std::size_t>(Index)];
    for (ChartPanel& panel : panels_) {
        for (QAbstractSeries* series : panel.Chart->series()) {
            if (series->property(RunNumberProperty).toInt() != number) continue;
            panel.Chart->removeSeries(series);
            delete series;
        }
    }
    runs_.erase(runs_.begin() + Index);
    numbers_.erase(numbers_.begin() + Index);
    delete list_->takeItem(Index);
    UpdateAxes();
    UpdateButtons();
}

void TResultsForm::RemoveSelectedRun() { RemoveRun(list_->currentRow()); }

namespace {

// Qt Charts lays out every tick label of an axis anew on each change of its
// range or ticks, so an axis is only told what differs.
void SetRange(QValueAxis* Axis, double From, double To) {
    if (Axis->min() != From || Axis->max() != To) Axis->setRange(From, To);
}

}  // namespace

void TResultsForm::UpdateAxes() {
    int lastYear = 1;
    for (const RunSeries& run : runs_)
        if (!run.Years.empty()) lastYear = std::max(lastYear, run.Years.back());
    const double yearStep = std::max(1.0, NiceStep(lastYear, 6));
    for (ChartPanel& panel : panels_) {
        if (panel.Years->tickInterval() != yearStep) panel.Years->setTickInterval(yearStep);
        SetRange(panel.Years, 0, lastYear);

        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        QString unit;
        for (const RunSeries& run : runs_) {
            const RunChart& chart = run.Chart(panel.Title);
            unit = QString::fromStdString(chart.Unit);
            for (const SeriesLine& line : chart.Lines)
                for (const auto& v : line.Values)
                    if (v) {
                        low = std::min(low, *v);
                        high = std::max(high, *v);
                    }
        }
        if (panel.Values->titleText() != unit) panel.Values->setTitleText(unit);
        const auto [from, to, ticks] = ValueRange(low, high);
        if (panel.Values->tickCount() != ticks) panel.Values->setTickCount(ticks);
        SetRange(panel.Values, from, to);
        if (panel.Chart->legend()->isVisible() != !runs_.empty()) panel.Chart->legend()->setVisible(!runs_.empty());
    }
}

void TResultsForm::UpdateButtons() {
    remove_->setEnabled(list_->currentRow() >= 0);
    saveCsv_->setEnabled(!runs_.empty());
}

const TResultsForm::ChartPanel* TResultsForm::PanelOf(const QString& Title) const {
    const std::string title = Title.toStdString();
    for (const ChartPanel& panel : panels_)
        if (panel.Title == title) return &panel;
    return nullptr;
}

QChart* TResultsForm::Chart(const QString& Title) const {
    const ChartPanel* panel = PanelOf(Title);
    return panel ? panel->Chart : nullptr;
}

QChartView* TResultsForm::ChartView(const QString& Title) const {
    const ChartPanel* panel = PanelOf(Title);
    return panel ? panel->View : nullptr;
}

QStringList TResultsForm::ChartTitles() const {
    QStringList titles;
    for (const ChartPanel& panel : panels_) titles << QString::fromStdString(panel.Title);
    return titles;
}

bool TResultsForm::SaveChartPng(const QString& Title) {
    const ChartPanel* panel = PanelOf(Title);
    if (!panel) return false;
    QString file = prompts_.SaveFileName(this, tr("Save chart \"%1\" as PNG").arg(Title), tr("PNG pictures (*.png)"));
    if (file.isEmpty()) return false;
    file = WithSuffix(file, "png");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!panel->View->grab().save(&buffer, "PNG")) {
        prompts_.Error(this, tr("The chart \"%1\" could not be made into a picture.").arg(Title));
        return false;
    }
    try {
        WriteFileReplacing(ToPath(file), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const FileError& e) {
        prompts_.Error(this, QString::fromStdString(e.what()));
        return false;
    }
    return true;
}

bool TResultsForm::SaveCsv() {
    QString file = prompts_.SaveFileName(this, tr("Save data as CSV"), tr("CSV files (*.csv)"));
    if (file.isEmpty()) return false;
    file = WithSuffix(file, "csv");
    try {
        WriteRunSeriesCsv(ToPath(file), runs_);
    } catch (const FileError& e) {
        prompts_.Error(this, QString::fromStdString(e.what()));
        return false;
    }
    return true;
}

}  // namespace pkavra
