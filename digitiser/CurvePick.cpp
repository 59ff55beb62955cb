#include "CurvePick.h"

#include "CurveExtract.h"
#include "ExtractDlg.h"
#include "PictureView.h"

#include <QColor>
#include <QMainWindow>
#include <QStatusBar>

#include <cstdint>

namespace plotpick {

namespace {

// The chart's area as the reference points span it, else the whole picture.
QRect SearchRegion(const TConvert& Converter, const QRect& Picture) {
    if (Converter.OriginSet && Converter.TopSet && Converter.RightSet) {
        const QRect spanned = QRect(QPoint(Converter.Origin.PixelX, Converter.Origin.PixelY),
                                    QPoint(Converter.Right.PixelX, Converter.Top.PixelY))
                                  .normalized();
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

std::vector<IntPair> TCurvePick::Take(QPoint Pixel, const TConvert& Converter) {
    Cancel();
    const QImage& picture = View.Plain();
    Extract->SetColour(picture.pixel(Pixel));
    Extract->SetRegion(SearchRegion(Converter, picture.rect()), picture.rect());
    if (!Prompts.Execute(*Extract)) {
        return {};
    }
    std::vector<IntPair> found =
        ExtractCurve(reinterpret_cast<const std::uint32_t*>(picture.constBits()), picture.width(), picture.height(),
                     static_cast<long>(picture.bytesPerLine() / 4), Extract->Options());
    if (found.empty()) {
        Prompts.Message(&Window, QStringLiteral("No pixels of the colour %1 were found in the region.")
                                     .arg(QColor::fromRgb(Extract->Colour()).name()));
    }
    return found;
}

}  // namespace plotpick
