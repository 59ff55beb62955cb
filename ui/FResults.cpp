/*
 * Keeps the session's runs and draws them in a grid of charts, with observations as points and
 * their fit beside them. AddRun and RemoveRun change the runs: runs_, fits_ and numbers_ stay
 * parallel to the list's rows, while series are tied to a run by its number. The Update methods
 * then bring texts, axes, line widths and buttons into step. ChartPicture lays a chart out for
 * paper and puts it back; the save methods write PNG or CSV. The window places itself when first
 * shown and stores its geometry when hidden.
 */
#include "FResults.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QListWidget>
#include <QMainWindow>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QScatterSeries>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <tuple>

#include "Prompts.h"
#include "io/FileOps.h"

namespace pkavra {

// The number alone decides, so the swatch in the list, the lines, the points, the fit texts and
// the key of a saved picture agree. Run 13 gives k = 0, so hue 195 and lightness 0.42; run 14
// gives hue 332.5 and 0.28; run 15 reaches 470.0, which fmod brings back to 110.0, with 0.56. A
// number below 1 also lands on k = 0 because of the max.
QColor RunColour(int Number) {
    // Colours that stand apart on white, for the first runs of a session.
    static const std::array<QColor, 12> palette{
        QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
        QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b), QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf),
        QColor(0x00, 0x00, 0x75), QColor(0xbc, 0xbd, 0x22), QColor(0x55, 0x55, 0x55), QColor(0x80, 0x00, 0x00)};
    if (Number >= 1 && Number <= static_cast<int>(palette.size())) return palette[static_cast<std::size_t>(Number - 1)];
    // Beyond the palette: hues a golden angle apart, at three lightnesses, so
    // that neighbours in the list differ and no colour comes back.
    const int k = std::max(0, Number - static_cast<int>(palette.size()) - 1);
    const double hue = std::fmod(195.0 + 137.50776 * k, 360.0);
    static const std::array<double, 3> lightness{0.42, 0.28, 0.56};
    // fromHslF takes each part from 0 to 1, so the hue in degrees is divided by 360; fmod has kept
    // it below that.
    return QColor::fromHslF(static_cast<float>(hue / 360.0), 0.85f,
                            static_cast<float>(lightness[static_cast<std::size_t>(k) % lightness.size()]));
}

const std::vector<PictureSize>& PictureSizes() {
    // The combo box is filled in this order and its index looks the size up again in SaveChartPng.
    // The widths follow from pixels and dpi: 1600 / 300 × 2.54 is about 13.5 cm. A Dpi of 0 marks
    // the entry without a size of its own, for which ChartPicture grabs the view as it is shown.
    static const std::vector<PictureSize> sizes{
        {QStringLiteral("1600 × 1000 pixels, 300 dpi (13.5 cm wide)"), QSize(1600, 1000), 300},
        {QStringLiteral("1000 × 700 pixels, 300 dpi (one column, 8.5 cm)"), QSize(1000, 700), 300},
        {QStringLiteral("2000 × 1250 pixels, 300 dpi (page width, 17 cm)"), QSize(2000, 1250), 300},
        {QStringLiteral("2400 × 1500 pixels, 600 dpi (10 cm wide)"), QSize(2400, 1500), 600},
        {QStringLiteral("1600 × 1000 pixels, 150 dpi (slides)"), QSize(1600, 1000), 150},
        {QStringLiteral("As on screen"), QSize(), 0},
    };
    return sizes;
}

namespace {

// The styles come round again after four: index 4, the fifth line, is solid like the first.
// LineStyleName has to keep the same order and length, since the tool tip of the key pairs names
// and strokes by index.
Qt::PenStyle LineStyle(std::size_t line) {
    static const std::array<Qt::PenStyle, 4> styles{Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
    return styles[line % styles.size()];
}

QString LineStyleName(std::size_t line) {
    static const std::array<const char*, 4> names{"solid", "dashed", "dotted", "dash-dotted"};
    return QString::fromLatin1(names[line % names.size()]);
}

// The key to a chart's line styles, in a row: a short stroke of each style
// in dark grey, and the line's name.
double LineKeyWidth(const QStringList& names, const QFontMetricsF& metrics) {
    // The 2.4 heights per name are the 1.8 before and the 0.6 after the text by which DrawLineKey
    // moves on. With a height of 10 and a name 50 wide both come to 74. If one changes without the
    // other, the picture made from this width cuts the key or leaves a gap.
    double width = 0;
    for (const QString& name : names) width += metrics.height() * 2.4 + metrics.horizontalAdvance(name);
    return width;
}

void DrawLineKey(QPainter& painter, const QRectF& row, const QStringList& names, const QFontMetricsF& metrics) {
    double x = row.left();
    const double middle = row.center().y();
    for (qsizetype l = 0; l < names.size(); ++l) {
        QPen pen(QColor(0x40, 0x40, 0x40), 2);
        pen.setStyle(LineStyle(static_cast<std::size_t>(l)));
        painter.setPen(pen);
        painter.drawLine(QPointF(x, middle), QPointF(x + metrics.height() * 1.5, middle));
        // The stroke is 1.5 heights long and the text starts at 1.8, which leaves a gap of 0.3.
        // The text's rectangle is 2 wider than measured, as drawText clips to it.
        x += metrics.height() * 1.8;
        painter.setPen(Qt::black);
        painter.drawText(QRectF(x, row.top(), metrics.horizontalAdvance(names[l]) + 2, row.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, names[l]);
        x += metrics.horizontalAdvance(names[l]) + metrics.height() * 0.6;
    }
}

// "Standing biomass" -> "StandingBiomass", for object names.
QString CamelName(std::string_view title) {
    // Letters inside a word keep their case, and several blanks in a row act as one. The object
    // names of a chart's view, key, fit label and save button are built from this, so a changed
    // title changes them too.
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
    // log10 has no finite value at 0, so an empty span is given a step here.
    if (span <= 0) return 1;
    // For a span of 30 and 6 ticks raw is 5 and power 1, so the step is 5. For a span of 32 raw is
    // 5.33, above 5 × 1, so the loop finds nothing and the result is 10. The step is not smaller
    // than raw, so the span holds no more than `ticks` whole steps.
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
    // UpdateAxes passes plus infinity as low and minus infinity as high when an axis has no
    // values. Written with a negation, the test catches NaN too. The axis then runs from 0 to 1.
    if (!(low <= high)) low = high = 0;  // no values
    // Values from 95 to 100 differ by 5, less than a quarter of 100. The margin is the larger of
    // 0.5 and 1, so the range becomes 94 to 101; the step is 2 and the axis runs from 94 to 102
    // with 5 ticks.
    if (low > 0 && high - low < 0.25 * high) {
        const double margin = std::max((high - low) * 0.1, high * 0.01);
        low -= margin;
        high += margin;
    } else {
        low = std::min(low, 0.0);
        if (high <= low) high = low + 1;
    }
    // Values from 0 to 87 give a step of 20 and an axis from 0 to 100. The tick count is one more
    // than the number of steps, here 6, so that both ends carry a tick. lround takes out the small
    // error of the division.
    const double step = NiceStep(high - low, 5);
    const double from = std::floor(low / step) * step;
    const double to = std::ceil(high / step) * step;
    return {from, to, static_cast<int>(std::lround((to - from) / step)) + 1};
}

// The series carry the run's number and not its row, because rows move up when a run is removed
// while the number stays. RemoveRun and UpdateEmphasis find a run's series by it.
const char* const RunNumberProperty = "runNumber";
const char* const ObservedProperty = "observed";  // a run's observations, as points
const char* const LineProperty = "line";
const QString kGeometryKey = QStringLiteral("ResultsWindow/Geometry");

std::filesystem::path ToPath(const QString& file) { return std::filesystem::path(QFile::encodeName(file).toStdString()); }

// The chosen name with `suffix` added when it has none.
QString WithSuffix(QString file, const QString& suffix) {
    // "chart" becomes "chart.png", and "chart.png" stays as it is.
    if (QFileInfo(file).suffix().isEmpty()) file += "." + suffix;
    return file;
}

// How many years, from the first, two runs share with every value alike: a
// later run draws its lines over the earlier one's there. 0 when none.
std::size_t SharedYears(const RunSeries& a, const RunSeries& b) {
    // The answer is all or nothing over the shorter run. A run of 10 years and one of 30 with the
    // same years and values at the start give 10; if one value differs in year 5, the result is 0
    // and not 4. Charts and lines are compared by position, so a different number of either also
    // gives 0.
    const std::size_t common = std::min(a.Years.size(), b.Years.size());
    if (a.Charts.size() != b.Charts.size() || !std::equal(a.Years.begin(), a.Years.begin() + common, b.Years.begin()))
        return 0;
    for (std::size_t c = 0; c < a.Charts.size(); ++c) {
        const auto& la = a.Charts[c].Lines;
        const auto& lb = b.Charts[c].Lines;
        if (la.size() != lb.size()) return 0;
        for (std::size_t l = 0; l < la.size(); ++l)
            if (la[l].Values.size() < common || lb[l].Values.size() < common ||
                !std::equal(la[l].Values.begin(), la[l].Values.begin() + common, lb[l].Values.begin()))
                return 0;
    }
    return common;
}

// A visible main window of the program, beside which the results go.
QWidget* MainWindowBeside(const QWidget* self) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != self && w->isVisible() && qobject_cast<QMainWindow*>(w)) return w;
    return nullptr;
}

}  // namespace

// Qt::Window makes this a window of its own even when it has a parent. Most of the order below is
// free, but UpdateAxes and UpdateButtons come last, as they use the panels, the list and the
// buttons. Widgets made without a parent are adopted by the layout, scroll area or splitter that
// takes them.
TResultsForm::TResultsForm(TPrompts& Prompts, QWidget* Parent) : QWidget(Parent, Qt::Window), prompts_(Prompts) {
    setObjectName("ResultsForm");
    setWindowTitle(tr("Pkavra results"));
    // A run shows its results; the user's keyboard stays in the main window.
    setAttribute(Qt::WA_ShowWithoutActivating);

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
    list_->setToolTip(tr("The key to the charts' colours. The selected run is drawn bold; Delete takes it out."));
    runsLabel->setBuddy(list_);
    remove_ = new QPushButton(tr("Remo&ve run"));
    remove_->setObjectName("Btn_Remove");
    remove_->setToolTip(tr("Takes the selected run out of the charts (Delete)"));
    auto* sizeLabel = new QLabel(tr("&Picture size:"));
    sizeLabel->setObjectName("Lbl_PictureSize");
    pictureSize_ = new QComboBox;
    pictureSize_->setObjectName("Combo_PictureSize");
    pictureSize_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    pictureSize_->setMinimumContentsLength(18);
    pictureSize_->setToolTip(tr("The size and resolution of the charts saved as PNG pictures"));
    for (const PictureSize& size : PictureSizes()) pictureSize_->addItem(size.Name);
    sizeLabel->setBuddy(pictureSize_);
    saveCsv_ = new QPushButton(tr("Save data as &CSV..."));
    saveCsv_->setObjectName("Btn_SaveCsv");
    saveCsv_->setToolTip(tr("Saves the values of every run shown, one line per run, chart line and year"));
    sideLayout->addWidget(runsLabel);
    sideLayout->addWidget(list_, 1);
    sideLayout->addWidget(remove_);
    sideLayout->addWidget(sizeLabel);
    sideLayout->addWidget(pictureSize_);
    sideLayout->addWidget(saveCsv_);
    connect(remove_, &QPushButton::clicked, this, &TResultsForm::RemoveSelectedRun);
    connect(saveCsv_, &QPushButton::clicked, this, [this] { SaveCsv(); });
    // This also fires while AddRun and RemoveRun change the list, so the slot may run when they
    // are halfway through; both call the same updates again at their end.
    connect(list_, &QListWidget::currentRowChanged, this, [this] {
        UpdateButtons();
        UpdateEmphasis();
    });
    // With WidgetShortcut the Delete key works only while the list itself has the focus.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, list_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, &TResultsForm::RemoveSelectedRun);

    // The charts, three to a row, each with its save button; on a small
    // screen they keep a readable size and scroll.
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
        // No legend of its own, which would grow with every run: the list is
        // the key to the runs, the line below the chart to its line styles.
        panel.Chart->legend()->setVisible(false);
        panel.Years = new QValueAxis;
        panel.Years->setTitleText(tr("Year"));
        panel.Years->setLabelFormat("%d");
        // Dynamic ticks sit at multiples of the interval counted from the anchor, whatever the
        // range. UpdateAxes sets the interval: a last year of 32 gives ticks at 0, 10, 20 and 30
        // on an axis that ends at 32.
        panel.Years->setTickType(QValueAxis::TicksDynamic);
        panel.Years->setTickAnchor(0);
        auto* values = new QValueAxis;
        values->setLabelFormat("%g");
        panel.Chart->addAxis(panel.Years, Qt::AlignBottom);
        panel.Chart->addAxis(values, Qt::AlignLeft);
        // The empty unit marks the left axis as not yet taken. AxisFor gives it to the first unit
        // that asks, so a panel has at least this one entry from the start.
        panel.Values.push_back({std::string(), values});

        panel.View = new QChartView(panel.Chart);
        panel.View->setObjectName("ChartView_" + CamelName(title));
        panel.View->setRenderHint(QPainter::Antialiasing);
        panel.View->setMinimumSize(280, 210);

        auto* save = new QPushButton(tr("Save as PNG..."));
        save->setObjectName("Btn_SavePng_" + CamelName(title));
        save->setToolTip(tr("Saves the chart \"%1\" as a PNG picture of the size chosen beside the runs")
                             .arg(panel.Chart->title()));
        const QString chartTitle = panel.Chart->title();
        // The title is captured and not the panel, which is a local variable that ends with this
        // pass of the loop. SaveChartPng looks the panel up again by the title.
        connect(save, &QPushButton::clicked, this, [this, chartTitle] { SaveChartPng(chartTitle); });

        panel.Key = new QLabel;
        panel.Key->setObjectName("Key_" + CamelName(title));
        // Cut rather than widen the charts' columns; the tool tip says it all.
        panel.Key->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

        // The goodness of fit beside the chart, once a run has observations on it.
        panel.Fit = new QLabel;
        panel.Fit->setObjectName("Fit_" + CamelName(title));
        panel.Fit->setTextFormat(Qt::RichText);
        panel.Fit->setWordWrap(true);
        panel.Fit->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        panel.Fit->setMinimumWidth(150);
        panel.Fit->setMaximumWidth(220);
        panel.Fit->setToolTip(tr("Simulated against observed, per run: n observations, bias (simulated - observed), "
                                 "RMSE and relative RMSE, Nash-Sutcliffe efficiency, R² and Willmott's index of "
                                 "agreement d"));
        panel.Fit->setVisible(false);

        auto* cell = new QWidget;
        auto* cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setSpacing(0);
        auto* chartRow = new QHBoxLayout;
        chartRow->addWidget(panel.View, 1);
        chartRow->addWidget(panel.Fit);
        cellLayout->addLayout(chartRow, 1);
        auto* below = new QHBoxLayout;
        below->addWidget(panel.Key, 1);
        below->addWidget(save);
        cellLayout->addLayout(below);
        grid->addWidget(cell, index / columns, index % columns);
        // The panel is stored as a copy of its pointers, so what is set on `panel` itself after
        // this line would be lost.
        panels_.push_back(panel);
        ++index;
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName("Scroll_Charts");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(charts);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName("Splitter_Results");
    splitter->addWidget(side);
    splitter->addWidget(scroll);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 960});
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(splitter);

    UpdateAxes();
    UpdateButtons();
}

TResultsForm::~TResultsForm() = default;

QString TResultsForm::ItemText(std::size_t Index) const {
    // Index must be a valid row of runs_ and numbers_; AddRun therefore stores the run before it
    // asks for the text.
    QString text = QString("%1  %2").arg(numbers_[Index]).arg(QString::fromStdString(runs_[Index].Label));
    // Its lines lie exactly on an earlier run's: say so, as the charts cannot.
    const RunSeries& run = runs_[Index];
    // The first earlier run that matches is named and the search ends. If run 1 has years 1 to 10
    // and run 2 years 1 to 30 with the same start, shared is 10 and run 2 is marked "years 1 to 10
    // the same as run 1". With equal lists of years the shorter note is used.
    for (std::size_t i = 0; i < Index; ++i) {
        const std::size_t shared = SharedYears(runs_[i], run);
        if (shared == 0) continue;
        if (runs_[i].Years == run.Years)
            return text + "\n" + tr("(the same values as run %1, drawn over it)").arg(numbers_[i]);
        return text + "\n" +
               tr("(years %1 to %2 the same as run %3, drawn over it)")
                   .arg(run.Years.front())
                   .arg(run.Years[shared - 1])
                   .arg(numbers_[i]);
    }
    return text;
}

void TResultsForm::UpdateItemTexts() {
    // Needed after a removal: when run 1 goes, the note on run 2 that names it must go as well.
    // Adding a run does not need it, since a note looks only at earlier rows.
    for (int i = 0; i < list_->count(); ++i) {
        const QString text = ItemText(static_cast<std::size_t>(i));
        if (list_->item(i)->text() != text) list_->item(i)->setText(text);
    }
}

void TResultsForm::AddRun(RunSeries Run, ObservedFit Fit) {
    // The number is used up even if the run is removed later, so colours and numbers already seen
    // or saved are not given to another run. The three vectors must grow together, since the other
    // methods read them with one index.
    const int number = nextNumber_++;
    runs_.push_back(std::move(Run));
    fits_.push_back(std::move(Fit));
    numbers_.push_back(number);
    const RunSeries& run = runs_.back();

    QPixmap swatch(14, 14);
    swatch.fill(RunColour(number));
    auto* item = new QListWidgetItem(QIcon(swatch), ItemText(runs_.size() - 1));
    item->setToolTip(QString::fromStdString(run.Label));
    list_->addItem(item);

    // The axes take their new ranges before the new series are attached:
    // each change of a range lays out every series already on the chart.
    for (ChartPanel& panel : panels_)
        for (const SeriesLine& line : run.Chart(panel.Title).Lines) AxisFor(panel, line.Unit);
    UpdateAxes();
    // Series are added after the run is stored and before the row is selected, so that the
    // emphasis below finds them in the charts. The fit texts read fits_ and could stand anywhere
    // after the push_back.
    AddSeriesOf(run, number);
    AddObservedOf(run, fits_.back(), number);
    UpdateFitTexts();
    list_->setCurrentRow(list_->count() - 1);
    UpdateEmphasis();
    UpdateButtons();
}

// The value axis of the unit: the left one first, then one on the right.
QValueAxis* TResultsForm::AxisFor(ChartPanel& Panel, const std::string& Unit) {
    for (const ValueAxis& axis : Panel.Values)
        if (axis.Unit == Unit) return axis.Axis;
    ValueAxis& first = Panel.Values.front();
    // The first unit takes over the left axis made in the constructor. A chart whose lines are in
    // one unit therefore keeps a single axis.
    if (first.Unit.empty()) {
        first.Unit = Unit;
        first.Axis->setTitleText(QString::fromStdString(Unit));
        return first.Axis;
    }
    // A further unit gets an axis of its own on the right, and the chart takes ownership of it.
    // The push_back may move the entries of Panel.Values, so do not keep a reference into it
    // across a call of this method.
    auto* axis = new QValueAxis;
    axis->setLabelFormat("%g");
    axis->setTitleText(QString::fromStdString(Unit));
    Panel.Chart->addAxis(axis, Qt::AlignRight);
    Panel.Values.push_back({Unit, axis});
    return axis;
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
            series->setProperty(LineProperty, static_cast<int>(l));
            QPen pen(RunColour(Number));
            pen.setWidthF(2);
            pen.setStyle(LineStyle(l));
            series->setPen(pen);
            QList<QPointF> points;
            points.reserve(static_cast<qsizetype>(line.Values.size()));
            // A missing value leaves out its point, so the line joins the years on either side of
            // the gap. The second bound keeps the loop inside Run.Years if a line has more values
            // than the run has years.
            for (std::size_t i = 0; i < line.Values.size() && i < Run.Years.size(); ++i)
                if (line.Values[i]) points.append(QPointF(Run.Years[i], *line.Values[i]));
            series->replace(points);
            // The series has to be in the chart before axes can be attached to it, and the axes
            // are in the chart already. The points are set beforehand, so the chart takes in the
            // full series once.
            panel.Chart->addSeries(series);
            series->attachAxis(panel.Years);
            QValueAxis* axis = AxisFor(panel, line.Unit);
            series->attachAxis(axis);
        }
        // The first run with more than one line on this chart makes the key, and KeyNames keeps it
        // from being made again. It stays when runs are removed, and ChartPicture draws the same
        // names.
        if (panel.KeyNames.isEmpty() && chart.Lines.size() > 1) {
            // The key names each line style; on a chart of two axes, which one.
            for (const SeriesLine& line : chart.Lines) {
                QString name = QString::fromStdString(line.Legend);
                if (AxisFor(panel, line.Unit) != panel.Values.front().Axis) name += tr(" (right)");
                panel.KeyNames << name;
            }
            QFontMetricsF metrics(panel.Key->font(), panel.Key);
            QPixmap picture(QSize(static_cast<int>(std::ceil(LineKeyWidth(panel.KeyNames, metrics))),
                                  static_cast<int>(std::ceil(metrics.height() * 1.3))));
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setFont(panel.Key->font());
            DrawLineKey(painter, QRectF(QPointF(0, 0), picture.size()), panel.KeyNames, metrics);
            // The painter must be finished before the pixmap it draws on is handed to the label.
            painter.end();
            panel.Key->setPixmap(picture);
            // The picture says nothing to a screen reader, and a narrow column cuts it, so the
            // same key is also given in words such as "Name dashed".
            QStringList words;
            for (qsizetype l = 0; l < panel.KeyNames.size(); ++l)
                words << panel.KeyNames[l] + " " + LineStyleName(static_cast<std::size_t>(l));
            panel.Key->setAccessibleName(words.join(", "));
            panel.Key->setToolTip(words.join(", "));
        }
    }
}

namespace {

// The points of the observations of `quantity` within the run's years.
QList<QPointF> ObservedPoints(const ObservedFit& fit, const std::string& quantity, const RunSeries& run) {
    QList<QPointF> points;
    // front() and back() below need at least one year. Both ends count: for a run of years 1 to 30
    // an observation of year 30 is drawn and one of year 31 is not, so that points do not lie
    // beyond the lines.
    if (run.Years.empty()) return points;
    for (const ObservedPoint& p : fit.Points)
        if (p.Obs.Quantity == quantity && p.Obs.Year >= run.Years.front() && p.Obs.Year <= run.Years.back())
            points.append(QPointF(p.Obs.Year, p.Obs.Value));
    return points;
}

// Three significant digits, but a bias or RMSE of some thousands in whole
// units ("2297", not "2.3e+03"), as the charts' axes show them.
QString Statistic(double value, const char* format = "%.3g") {
    // 628.4 gives "628", and 2297.4 gives "2297" where %.3g alone would give "2.3e+03". From ten
    // million on, the short form with an exponent is used again. NaN, a statistic without a value,
    // is shown as "-".
    if (std::isnan(value)) return QStringLiteral("-");
    if (std::strcmp(format, "%.3g") == 0 && std::abs(value) >= 1000 && std::abs(value) < 1e7)
        return QString::asprintf("%.0f", value);
    return QString::asprintf(format, value);
}

}  // namespace

void TResultsForm::AddObservedOf(const RunSeries& Run, const ObservedFit& Fit, int Number) {
    if (Fit.Points.empty()) return;
    const QString label = QString::fromStdString(Run.Label);
    for (ChartPanel& panel : panels_) {
        for (const SeriesLine& line : Run.Chart(panel.Title).Lines) {
            // Observations belong to a line by its Quantity, and a line without any gets no
            // series. The points take the run's colour and number, so RemoveRun takes them out
            // along with the lines.
            const QList<QPointF> points = ObservedPoints(Fit, line.Quantity, Run);
            if (points.isEmpty()) continue;
            auto* series = new QScatterSeries;
            series->setName(label + ": " + tr("observed") + " " + QString::fromStdString(line.Name));
            series->setProperty(RunNumberProperty, Number);
            series->setProperty(ObservedProperty, true);
            series->setMarkerShape(QScatterSeries::MarkerShapeCircle);
            series->setMarkerSize(9);
            series->setColor(RunColour(Number));
            series->setBorderColor(Qt::white);
            series->replace(points);
            panel.Chart->addSeries(series);
            series->attachAxis(panel.Years);
            series->attachAxis(AxisFor(panel, line.Unit));
        }
    }
}

// Beside each chart, per run and quantity on it: "n 4, bias 468, RMSE 628
// (1.2 %), NSE 0.79, R² 0.92, d 0.94", behind the run's colour and number.
void TResultsForm::UpdateFitTexts() {
    for (ChartPanel& panel : panels_) {
        QStringList entries;
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            for (const SeriesLine& line : runs_[i].Chart(panel.Title).Lines) {
                for (const FitStatistics& s : fits_[i].Statistics) {
                    // fits_[i] belongs to runs_[i], and its statistics are matched to the chart's
                    // lines by Quantity, so a chart shows only the fit of what is drawn on it.
                    if (s.Quantity != line.Quantity) continue;
                    // arg fills the lowest numbered place that is left: the five single calls take
                    // %1 to %5, and the last call with six texts takes %6 to %11. RelRmse is a
                    // fraction, so 0.012 is shown as 1.2 %. Legend and unit are escaped because
                    // the label shows rich text.
                    entries << tr("<span style=\"color:%1\">&#9679;</span> <b>%2</b> %3 (%4)<br>"
                                  "n %5, bias %6, RMSE %7 (%8 %), NSE %9, R² %10, d %11")
                                   .arg(RunColour(numbers_[i]).name())
                                   .arg(numbers_[i])
                                   .arg(QString::fromStdString(line.Legend).toHtmlEscaped())
                                   .arg(QString::fromStdString(line.Unit).toHtmlEscaped())
                                   .arg(s.N)
                                   .arg(Statistic(s.Bias), Statistic(s.Rmse), Statistic(100 * s.RelRmse, "%.2g"),
                                        Statistic(s.Nse, "%.2f"), Statistic(s.R2, "%.2f"), Statistic(s.D, "%.2f"));
                }
            }
        }
        const QString text = entries.isEmpty() ? QString() : tr("<b>Fit to observations</b><br>") + entries.join("<br>");
        if (panel.Fit->text() != text) panel.Fit->setText(text);
        panel.Fit->setVisible(!entries.isEmpty());
    }
}

QString TResultsForm::FitText(const QString& Title) const {
    const ChartPanel* panel = PanelOf(Title);
    return panel ? panel->Fit->text() : QString();
}

void TResultsForm::RemoveRun(int Index) {
    // RemoveSelectedRun passes -1 when no row is selected, and that ends here without a change.
    if (Index < 0 || Index >= RunCount()) return;
    const int number = numbers_[static_cast<std::size_t>(Index)];
    for (ChartPanel& panel : panels_) {
        // series() returns a list of its own, so series can be removed from the chart inside the
        // loop. removeSeries hands the series back to the caller, who has to delete it.
        for (QAbstractSeries* series : panel.Chart->series()) {
            if (series->property(RunNumberProperty).toInt() != number) continue;
            panel.Chart->removeSeries(series);
            delete series;
        }
    }
    // The three vectors are cut at the same index, and before the list loses its row: taking the
    // item can fire currentRowChanged, whose slot reads numbers_ by row.
    runs_.erase(runs_.begin() + Index);
    fits_.erase(fits_.begin() + Index);
    numbers_.erase(numbers_.begin() + Index);
    // takeItem passes ownership of the item to the caller, which is why it is deleted here.
    delete list_->takeItem(Index);
    // The next run in the list is selected, so that Delete can go on.
    if (list_->count() > 0) list_->setCurrentRow(std::min(Index, list_->count() - 1));
    UpdateItemTexts();
    UpdateFitTexts();
    // The axes shrink again when the run with the highest values or the last year goes. An axis
    // made for a unit stays, and without values it shows 0 to 1.
    UpdateAxes();
    UpdateEmphasis();
    UpdateButtons();
}

void TResultsForm::RemoveSelectedRun() { RemoveRun(list_->currentRow()); }

// The selected run (or the last) is drawn bold, the others thinner; or all alike.
void TResultsForm::UpdateEmphasis(bool Selected) {
    // With no row selected the last run counts as selected. The check against RunCount matters
    // when this is called by the list's signal, while list and vectors can differ in length for a
    // moment.
    const int row = list_->currentRow() >= 0 ? list_->currentRow() : list_->count() - 1;
    const int selected = row >= 0 && row < RunCount() ? numbers_[static_cast<std::size_t>(row)] : 0;
    for (ChartPanel& panel : panels_) {
        for (QAbstractSeries* abstract : panel.Chart->series()) {
            auto* series = qobject_cast<QLineSeries*>(abstract);
            if (!series) continue;  // observations keep their markers
            const bool bold = series->property(RunNumberProperty).toInt() == selected;
            QPen pen = series->pen();
            // 3.0 for the selected run and 1.5 for the others, or 2.0 for all when Selected is
            // false, as ChartPicture asks for a picture without emphasis. Pens that already have
            // the width are left alone, because setting one redraws the series.
            const double width = !Selected ? 2.0 : bold ? 3.0 : 1.5;
            if (pen.widthF() != width) {
                pen.setWidthF(width);
                series->setPen(pen);
            }
        }
    }
}

namespace {

// Qt Charts lays out every tick label of an axis anew on each change of its
// range or ticks, so an axis is only told what differs.
void SetRange(QValueAxis* Axis, double From, double To) {
    if (Axis->min() != From || Axis->max() != To) Axis->setRange(From, To);
}

}  // namespace

void TResultsForm::UpdateAxes() {
    // Starting at 1 gives the year axis some length before there is a run. The step is at least 1
    // because the labels are whole numbers: 30 years give a step of 5, and 3 years would give 0.5
    // and are raised to 1.
    int lastYear = 1;
    for (const RunSeries& run : runs_)
        if (!run.Years.empty()) lastYear = std::max(lastYear, run.Years.back());
    const double yearStep = std::max(1.0, NiceStep(lastYear, 6));
    for (ChartPanel& panel : panels_) {
        if (panel.Years->tickInterval() != yearStep) panel.Years->setTickInterval(yearStep);
        SetRange(panel.Years, 0, lastYear);

        for (const ValueAxis& axis : panel.Values) {
            // Infinite starting values make the first real value win both comparisons, and they
            // tell ValueRange when there was none.
            double low = std::numeric_limits<double>::infinity();
            double high = -low;
            for (std::size_t r = 0; r < runs_.size(); ++r)
                for (const SeriesLine& line : runs_[r].Chart(panel.Title).Lines) {
                    // A chart may have an axis for each of several units, and a line must stretch
                    // only the axis it is attached to.
                    if (line.Unit != axis.Unit) continue;
                    for (const auto& v : line.Values)
                        if (v) {
                            low = std::min(low, *v);
                            high = std::max(high, *v);
                        }
                    // The observations on the chart are in view too.
                    for (const QPointF& p : ObservedPoints(fits_[r], line.Quantity, runs_[r])) {
                        low = std::min(low, p.y());
                        high = std::max(high, p.y());
                    }
                }
            const auto [from, to, ticks] = ValueRange(low, high);
            // The ticks are spread evenly between the ends of the axis, so count and range belong
            // together: 6 ticks fall on round numbers for 0 to 100 but not for 0 to 87.
            if (axis.Axis->tickCount() != ticks) axis.Axis->setTickCount(ticks);
            SetRange(axis.Axis, from, to);
        }
    }
}

void TResultsForm::UpdateButtons() {
    remove_->setEnabled(list_->currentRow() >= 0);
    saveCsv_->setEnabled(!runs_.empty());
}

// The first time: where the user left the window last (on a screen that is
// still there), or else beside the main window; never larger than the
// screen's available area.
void TResultsForm::PlaceOnScreen() {
    QWidget* main = MainWindowBeside(this);
    QScreen* screen = main ? main->screen() : this->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The window manager's frame, as the main window has it.
    const QSize frame = main ? main->frameGeometry().size() - main->size() : QSize(16, 40);
    // The frame is not part of a widget's size, so it is taken off the available area first.
    // Without a main window to measure, 16 by 40 stands in for it.
    const QSize most = area.size() - frame;

    const QByteArray saved = QSettings().value(kGeometryKey).toByteArray();
    // restoreGeometry refuses data it cannot use, and then the placing below takes over. A window
    // saved on a larger screen is cut to what fits on this one.
    if (!saved.isEmpty() && restoreGeometry(saved)) {
        if (width() > most.width() || height() > most.height()) resize(size().boundedTo(most));
        return;
    }
    // The starting point is 1200 by 800, or less on a small screen, in the middle of the area;
    // without a main window this is the final place.
    QSize size = QSize(1200, 800).boundedTo(most);
    QPoint at(area.left() + (area.width() - size.width() - frame.width()) / 2,
              area.top() + (area.height() - size.height() - frame.height()) / 2);
    if (main) {
        constexpr int gap = 8;
        const int narrowest = std::max(400, minimumSizeHint().width());
        const QRect m = main->frameGeometry();
        // The room on either side of the main window, less a gap and this window's own frame. On
        // an area 1920 wide with the main window covering 100 to 699 and a frame of 16, right is
        // 1919 - 699 - 8 - 16 = 1196 and left is 100 - 8 - 16 = 76.
        const int right = area.right() - m.right() - gap - frame.width();
        const int left = m.left() - area.left() - gap - frame.width();
        if (right >= narrowest || right >= left) {
            // In that example the width becomes 1196 and x is 708, just past the gap. The right
            // side is taken when it is wide enough or at least as wide as the left. If neither
            // side has room, the width stays at the narrowest and the min moves the window back
            // onto the screen, over the main window. clamp needs its lower limit not to exceed the
            // upper one, hence the inner min.
            size.setWidth(std::clamp(right, std::min(narrowest, size.width()), size.width()));
            at.setX(std::min(m.right() + 1 + gap, area.right() + 1 - size.width() - frame.width()));
        } else {
            size.setWidth(std::clamp(left, std::min(narrowest, size.width()), size.width()));
            at.setX(std::max(area.left(), m.left() - gap - size.width() - frame.width()));
        }
        // The top lines up with the main window's top unless the window would then run off the
        // bottom. The inner max keeps the limits in order when the window is as high as the area.
        at.setY(std::clamp(m.top(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height() - frame.height())));
    }
    resize(size);
    move(at);
}

void TResultsForm::showEvent(QShowEvent* Event) {
    // A spontaneous event comes from the window system, for example when the user restores a
    // minimised window, and must not move it. placed_ is set once, so a window closed and shown
    // again stays where the user put it.
    if (!placed_ && !Event->spontaneous()) {
        placed_ = true;
        PlaceOnScreen();
    }
    QWidget::showEvent(Event);
}

void TResultsForm::hideEvent(QHideEvent* Event) {
    // Minimising is spontaneous and stores nothing; closing or hiding by the program does. placed_
    // keeps a geometry that was not yet worked out from being saved.
    if (placed_ && !Event->spontaneous()) QSettings().setValue(kGeometryKey, saveGeometry());
    QWidget::hideEvent(Event);
}

const TResultsForm::ChartPanel* TResultsForm::PanelOf(const QString& Title) const {
    // The title must match exactly; an unknown one gives a null pointer, which the callers pass on
    // as null, an empty text or false. The pointer refers into panels_, which is filled in the
    // constructor.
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

// The chart drawn at Size with the key to the runs below it. Fonts and pens
// keep their size in points at the picture's resolution: the chart is laid
// out at the size the picture has on paper, in screen units, and drawn
// scaled to the picture's pixels.
QImage TResultsForm::ChartPicture(const ChartPanel& Panel, const PictureSize& Size) {
    if (Size.Dpi <= 0) return Panel.View->grab().toImage();
    const double screenDpi = Panel.View->logicalDpiX() > 0 ? Panel.View->logicalDpiX() : 96.0;
    // At 300 dpi on a 96 dpi screen the scale is 3.125, so a picture of 1600 by 1000 pixels is
    // laid out as 512 by 320 screen units and enlarged while drawing.
    const double scale = Size.Dpi / screenDpi;
    const QSizeF logical(Size.Pixels.width() / scale, Size.Pixels.height() / scale);

    // The key: a short line in each run's colour and its number and label, in
    // rows; in a smaller font where many runs would leave the chart too little room.
    struct KeyEntry {
        QColor Colour;
        QString Text;
        QPointF At;
    };
    QFont font = Panel.Key->font();
    std::vector<KeyEntry> key;
    double keyHeight = 0;
    // Each try lays out the whole key again, until it takes no more than 0.4 of the height; for
    // 320 units that is 128. If even half size is too much, the last try stands. The font starts
    // from the label's own each time, so the factors do not multiply up.
    for (double shrink : {1.0, 0.85, 0.7, 0.6, 0.5}) {
        font = Panel.Key->font();
        font.setPointSizeF(font.pointSizeF() * shrink);
        const QFontMetricsF metrics(font, Panel.View);
        const double margin = metrics.height() * 0.5;
        const double rowHeight = metrics.height() * 1.3;
        key.clear();
        double x = margin;
        // The key to the line styles, when the chart has one, takes the first row, and the runs
        // start below it.
        double y = Panel.KeyNames.isEmpty() ? 0 : rowHeight;
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            const QString text = QString("%1  %2").arg(numbers_[i]).arg(QString::fromStdString(runs_[i].Label));
            const double width = metrics.height() * 3 + metrics.horizontalAdvance(text);
            // The test x > margin lets the first entry of a row stay even if it is wider than the
            // picture; otherwise it would leave an empty row behind.
            if (x > margin && x + width > logical.width() - margin) {
                x = margin;
                y += rowHeight;
            }
            key.push_back({RunColour(numbers_[i]), text, QPointF(x, y)});
            x += width;
        }
        keyHeight = key.empty() ? 0 : y + rowHeight + margin;
        if (keyHeight <= logical.height() * 0.4) break;
    }
    // `font` still has the size of the last try, and the positions in `key` were worked out with
    // it, so the measures for drawing must come from the same font.
    const QFontMetricsF metrics(font, Panel.View);
    const double margin = metrics.height() * 0.5;
    const double swatch = metrics.height() * 1.6;
    const double rowHeight = metrics.height() * 1.3;
    // A key 100 high leaves the chart 220 of 320 units. The chart does not go below 0.4 of the
    // height, here 128; a key that needs more then runs past the lower edge.
    const QSizeF chartSize(logical.width(), std::max(logical.height() * 0.4, logical.height() - keyHeight));

    QImage image(Size.Pixels, QImage::Format_ARGB32_Premultiplied);
    // Drawn at the screen's resolution, as the chart was laid out.
    const int screenDpm = static_cast<int>(std::lround(screenDpi / 0.0254));
    // Qt turns point sizes into pixels by the image's resolution, here 96 dpi or 3780 dots per
    // metre. If the image already said 300 dpi, the text would be enlarged by that and once more
    // by painter.scale.
    image.setDotsPerMeterX(screenDpm);
    image.setDotsPerMeterY(screenDpm);
    image.fill(Qt::white);
    QChart* chart = Panel.Chart;
    // The chart drawn is the one on the screen and not a copy, so its size is kept here, and size,
    // layout and line widths are put back after drawing. A return added in between would leave the
    // window changed.
    const QSizeF shown = chart->size();
    // Every run alike on paper, none bold.
    UpdateEmphasis(false);
    chart->resize(chartSize);
    // A layout is normally brought up to date later, from the event loop. The chart is drawn right
    // away, so it has to be laid out now; the same holds after the size is put back.
    chart->layout()->invalidate();
    chart->layout()->activate();
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(scale, scale);
        // Source and target have the same size, so painter.scale is the only enlargement. The
        // source starts at the chart's place in the scene.
        chart->scene()->render(&painter, QRectF(QPointF(0, 0), chartSize), QRectF(chart->pos(), chartSize));
        painter.setFont(font);
        if (!key.empty() && !Panel.KeyNames.isEmpty())
            DrawLineKey(painter, QRectF(margin, chartSize.height(), logical.width(), rowHeight), Panel.KeyNames, metrics);
        for (const KeyEntry& entry : key) {
            // The key's positions were counted from its own top; adding the chart's height puts it
            // below the chart.
            const QPointF at = entry.At + QPointF(0, chartSize.height());
            const double middle = at.y() + rowHeight / 2;
            painter.setPen(QPen(entry.Colour, 2.5));
            painter.drawLine(QPointF(at.x(), middle), QPointF(at.x() + swatch, middle));
            painter.setPen(Qt::black);
            painter.drawText(QRectF(at.x() + swatch + metrics.height() * 0.4, at.y(), logical.width(), rowHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, entry.Text);
        }
    }
    chart->resize(shown);
    chart->layout()->invalidate();
    chart->layout()->activate();
    UpdateEmphasis();
    // The picture says its resolution, so that a page lays it out at its size.
    const int dpm = static_cast<int>(std::lround(Size.Dpi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    return image;
}

bool TResultsForm::SaveChartPng(const QString& Title) {
    // False covers an unknown title, a cancelled dialog and a failure; the user is told only about
    // a failure. The name is asked for first, so cancelling costs no drawing.
    const ChartPanel* panel = PanelOf(Title);
    if (!panel) return false;
    QString file = prompts_.SaveFileName(this, tr("Save chart \"%1\" as PNG").arg(Title), tr("PNG pictures (*.png)"));
    if (file.isEmpty()) return false;
    file = WithSuffix(file, "png");
    const auto& sizes = PictureSizes();
    // The combo box has index -1 when nothing is chosen; clamp makes that the first size.
    const int choice = std::clamp(pictureSize_->currentIndex(), 0, static_cast<int>(sizes.size()) - 1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The picture is encoded in memory first, so the chosen file is not touched if this fails.
    if (!ChartPicture(*panel, sizes[static_cast<std::size_t>(choice)]).save(&buffer, "PNG")) {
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
        // The runs are written in the list's order. The button is disabled while there are none,
        // but a direct call still gets here with an empty list.
        WriteRunSeriesCsv(ToPath(file), runs_);
    } catch (const FileError& e) {
        prompts_.Error(this, QString::fromStdString(e.what()));
        return false;
    }
    return true;
}

}  // namespace pkavra
