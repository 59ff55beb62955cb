/*
 * Turns one click on the picture into points on a curve. While the picking flag is set, the next
 * click belongs to the extraction: its pixel gives the colour, the reference points give a first
 * search region, and the dialog settles the rest. The curve is then traced once, and its points
 * are placed by columns or at X values worked out from the dialog and the calibration. An empty
 * result means that there are no points to place.
 */
#include "CurvePick.h"

#include "CurveExtract.h"
#include "ExtractDlg.h"
#include "PictureView.h"
#include "ValueText.h"

#include <QColor>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace plotpick {

namespace {

// The chart's area as the reference points span it (the parallelogram of a
// turned chart's axes, and the rectangle that holds it), else the whole
// picture.
QRect SearchRegion(const TConvert& Converter, const QRect& Picture) {
    if (Converter.OriginSet && Converter.TopSet && Converter.RightSet) {
        const QPoint o(Converter.Origin.PixelX, Converter.Origin.PixelY);
        const QPoint t(Converter.Top.PixelX, Converter.Top.PixelY);
        const QPoint r(Converter.Right.PixelX, Converter.Right.PixelY);
        // A turned chart's fourth corner closes the parallelogram: origin (100,400), top (80,50)
        // and right (600,380) give (580,30), so the rectangle runs from (80,30) to (600,400).
        // Otherwise the corner takes its column from Right and its row from Top.
        const QPoint corner = Converter.IsAffine() ? t + r - o : QPoint(r.x(), t.y());
        const QPoint ends[] = {o, t, r, corner};
        QRect spanned(o, o);
        for (const QPoint& p : ends) {
            spanned |= QRect(p, p);
        }
        // References almost on one row, column or spot span no usable area, so the whole picture
        // is searched. The intersection cuts off what lies outside the picture.
        if (spanned.width() > 2 && spanned.height() > 2) {
            return spanned & Picture;
        }
    }
    return Picture;
}

}  // namespace

TCurvePick::TCurvePick(QMainWindow& Window, TPictureView& View, TPrompts& Prompts)
    : Window(Window), View(View), Prompts(Prompts), Extract(new TExtractDialog(&Window)) {}

void TCurvePick::Begin() {
    Picking = true;
    View.setCursor(Qt::PointingHandCursor);
    Window.statusBar()->showMessage(QStringLiteral("Click the curve to take its colour (Esc cancels)."));
}

void TCurvePick::Cancel() {
    Picking = false;
    View.setCursor(Qt::CrossCursor);
    Window.statusBar()->clearMessage();
}

std::vector<TCurvePoint> TCurvePick::Take(QPoint Pixel, TConvert& Converter) {
    // The click is used up whatever follows, so picking ends before the dialog opens.
    Cancel();
    const QImage& picture = View.Plain();
    Extract->SetColour(picture.pixel(Pixel));
    Extract->SetRegion(SearchRegion(Converter, picture.rect()), picture.rect());
    if (!Prompts.Execute(*Extract)) {
        return {};
    }
    // TraceCurve counts the stride in pixels, hence the division by 4, which needs a picture of 32
    // bits per pixel.
    const std::vector<TCurveSample> curve =
        TraceCurve(reinterpret_cast<const std::uint32_t*>(picture.constBits()), picture.width(), picture.height(),
                   static_cast<long>(picture.bytesPerLine() / 4), Extract->Options());
    if (curve.empty()) {
        Prompts.Message(&Window, QStringLiteral("No pixels of the colour %1 were found in the region.")
                                     .arg(QColor::fromRgb(Extract->Colour()).name()));
        return {};
    }
    if (Extract->Placing() == TExtractDialog::TPlacing::Columns) {
        return PlaceByColumns(curve, Extract->Options());
    }
    const std::optional<std::vector<double>> values = WantedValues(curve, Converter);
    if (!values) {
        return {};
    }
    std::vector<TCurvePoint> points =
        PlaceAtValues(curve, *values, [&Converter](double Col, double Row) { return Converter.ConvertAt(Col, Row).X; });
    if (points.empty()) {
        Prompts.Message(&Window, QStringLiteral("The curve does not reach any of the X values asked for."));
    }
    return points;
}

std::optional<std::vector<double>> TCurvePick::WantedValues(const std::vector<TCurveSample>& Curve,
                                                             TConvert& Converter) {
    std::vector<double> values;
    if (Extract->Placing() == TExtractDialog::TPlacing::WholeUnits) {
        // The range is taken over every sample, as X need not grow from column to column on a
        // turned chart. A curve from 0.4 to 3.7 gives 1, 2 and 3. One from 3.2 to 3.8 holds no
        // whole unit and gives an empty list, not nullopt, so Take goes on and tells the user that
        // no value is reached.
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (const TCurveSample& s : Curve) {
            const double x = Converter.ConvertAt(s.Column, s.Row).X;
            low = std::min(low, x);
            high = std::max(high, x);
        }
        // One more than the data set holds, so that the user hears it is full.
        for (double x = std::ceil(low); x <= high && values.size() <= std::size_t(DataCapacity); x += 1.0) {
            values.push_back(x);
        }
        return values;
    }
    const QLocale locale;
    // A comma does not separate, since it may be the decimal sign: "1,5; 2" makes two texts.
    const QStringList texts = Extract->ValuesText().split(QRegularExpression(QStringLiteral("[;\\s]+")),
                                                          Qt::SkipEmptyParts);
    if (texts.isEmpty()) {
        Prompts.Message(&Window, QStringLiteral("Type the X values at which points are wanted, "
                                                "separated by semicolons or spaces."));
        return std::nullopt;
    }
    for (const QString& t : texts) {
        const std::optional<double> v = ReadNumber(t, locale);
        if (!v) {
            Prompts.Message(&Window, NotANumberText(QStringLiteral("X values"), t, locale));
            return std::nullopt;
        }
        values.push_back(*v);
    }
    return values;
}

}  // namespace plotpick
