// Plotpick: curve extraction on a 4000 x 3000 picture, and opening an A4
// page scanned at 600 dpi (4960 x 7016 PNG) through the picture reader.

#include "CurveExtract.h"
#include "PictureFile.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A white chart with a grey grid, black axes and a red sine curve.
QImage ChartPicture(int Width, int Height) {
    // RGB32 stores one 32-bit value per pixel. The extraction benchmark depends on that when it
    // reads the bits as uint32_t and divides the line length by 4.
    QImage picture(Width, Height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setPen(QPen(QColor(200, 200, 200), 2));
    for (int y = 100; y < Height; y += 200) {
        painter.drawLine(0, y, Width, y);
    }
    painter.setPen(QPen(Qt::black, 3));
    painter.drawLine(100, Height - 100, Width - 100, Height - 100);
    painter.drawLine(100, Height - 100, 100, 100);
    QPolygonF curve;
    // One vertex per pixel column, swinging a third of the height about the middle. At a height of
    // 3000 the curve runs between y = 500 and y = 2500, so it stays inside the picture and crosses
    // the grid lines many times.
    for (double x = 100; x < Width - 100; x += 1) {
        curve << QPointF(x, Height / 2.0 + Height / 3.0 * std::sin(x / 300.0));
    }
    // The extraction benchmark searches for exactly this colour, so change both together.
    painter.setPen(QPen(QColor(220, 30, 30), 4));
    painter.drawPolyline(curve);
    return picture;
}

void BM_ExtractCurve4000x3000(benchmark::State& state) {
    const QImage picture = ChartPicture(4000, 3000);
    plotpick::TExtractOptions options;
    options.Color = qRgb(220, 30, 30);
    options.Tolerance = 40;
    // Right and Bottom are the indices of the last column and row, 3999 and 2999 here, not the
    // width and height.
    options.Right = picture.width() - 1;
    options.Bottom = picture.height() - 1;
    options.XStep = 10;
    std::size_t found = 0;
    for (auto _ : state) {
        // The stride is passed in pixels, not bytes: a line of 16000 bytes gives 4000.
        const auto points = plotpick::ExtractCurve(reinterpret_cast<const std::uint32_t*>(picture.constBits()),
                                                   picture.width(), picture.height(),
                                                   static_cast<long>(picture.bytesPerLine() / 4), options);
        found = points.size();
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["points"] = static_cast<double>(found);
}
BENCHMARK(BM_ExtractCurve4000x3000)->Unit(benchmark::kMillisecond);

void BM_OpenA4Scan600dpi(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a4.png"));
    // Drawing and saving happen once before the loop, so the timing covers reading only.
    if (!ChartPicture(4960, 7016).save(path)) {
        state.SkipWithError("cannot write the test picture");
        return;
    }
    for (auto _ : state) {
        const plotpick::TPictureLoad load = plotpick::LoadPicture(path);
        if (load.Picture.isNull()) {
            state.SkipWithError(load.Error.toUtf8().constData());
            return;
        }
        benchmark::DoNotOptimize(load.Picture.constBits());
    }
}
BENCHMARK(BM_OpenA4Scan600dpi)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application object is constructed, so the variable
    // must be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
