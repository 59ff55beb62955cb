/*
 * Draws one page of a PDF file as a picture and asks the user for the page and resolution. The
 * functions share no state: counting and drawing both load the document anew, and their failures
 * come back as text. Callers and the dialog count pages from 1 while QPdfDocument counts from 0,
 * so the number is lowered by one where it is handed over.
 */
#include "PdfPage.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QSpinBox>

#include <cmath>

namespace plotpick {

bool IsPdfFile(const QString& Path) {
    // Only a regular file is looked into: opening a named pipe would wait.
    QFile file(Path);
    // The tests stop at the first that fails, so open is reached only for a regular file. A file
    // shorter than 5 bytes gives a shorter peek and does not match.
    return QFileInfo(Path).isFile() && file.open(QIODevice::ReadOnly) && file.peek(5) == "%PDF-";
}

namespace {

QString PdfError(QPdfDocument::Error Error) {
    switch (Error) {
    case QPdfDocument::Error::FileNotFound:
        return QStringLiteral("the file is not there");
    case QPdfDocument::Error::InvalidFileFormat:
        return QStringLiteral("it is not a PDF file that can be read, or it is damaged");
    case QPdfDocument::Error::IncorrectPassword:
        return QStringLiteral("the PDF file is locked with a password");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("the PDF file is protected in a way that cannot be read");
    default:
        return QStringLiteral("the PDF file cannot be read");
    }
}

}  // namespace

int PdfPageCount(const QString& Path, QString& Error) {
    QPdfDocument document;
    const QPdfDocument::Error error = document.load(Path);
    if (error != QPdfDocument::Error::None) {
        Error = PdfError(error);
        return 0;
    }
    // A document that loads but has no pages also returns 0, so 0 comes with a message on both
    // paths.
    if (document.pageCount() == 0) {
        Error = QStringLiteral("the PDF file has no pages");
    }
    return document.pageCount();
}

TPictureLoad RenderPdfPage(const QString& Path, int Page, int Dpi) {
    QPdfDocument document;
    if (const QPdfDocument::Error error = document.load(Path); error != QPdfDocument::Error::None) {
        return {{}, PdfError(error)};
    }
    if (Page < 1 || Page > document.pageCount()) {
        return {{}, QStringLiteral("the PDF file has no page %1").arg(Page)};
    }
    const QSizeF points = document.pagePointSize(Page - 1);  // 72 points an inch
    // A page of 612 x 792 points at 150 dpi becomes 1275 x 1650 pixels.
    const QSize size(int(std::lround(points.width() * Dpi / 72.0)), int(std::lround(points.height() * Dpi / 72.0)));
    // Checked before drawing, so that no page image is made for a refused size; qint64 keeps the
    // product from overflowing int.
    if (size.isEmpty() || qint64(size.width()) * size.height() * 4 > MaxPictureBytes) {
        return {{}, QStringLiteral("page %1 at %2 dpi would be %3 x %4 pixels, larger than any picture that "
                                   "Plotpick opens: choose a lower resolution")
                        .arg(Page)
                        .arg(Dpi)
                        .arg(size.width())
                        .arg(size.height())};
    }
    const QImage page = document.render(Page - 1, size);
    if (page.isNull()) {
        return {{}, QStringLiteral("page %1 could not be drawn").arg(Page)};
    }
    // The page is drawn on transparent ground; a picture has white paper.
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // The unnamed painter ends with this statement, so painting is over before picture is
    // returned.
    QPainter(&picture).drawImage(0, 0, page);
    return {picture, {}};
}

TPdfDialog::TPdfDialog(int Pages, QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("PdfDialog"));
    setWindowTitle(QStringLiteral("Open PDF Page"));
    PageEdit = new QSpinBox(this);
    PageEdit->setObjectName(QStringLiteral("PageEdit"));
    PageEdit->setRange(1, std::max(1, Pages));
    DpiEdit = new QSpinBox(this);
    DpiEdit->setObjectName(QStringLiteral("DpiEdit"));
    // The range must come first: a spin box starts with 0 to 99 and would cut 150 down to 99.
    DpiEdit->setRange(36, 1200);
    DpiEdit->setValue(150);
    DpiEdit->setSuffix(QStringLiteral(" dpi"));
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Page (1-%1):").arg(Pages), PageEdit);
    form->addRow(QStringLiteral("Resolution:"), DpiEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

int TPdfDialog::Page() const { return PageEdit->value(); }
int TPdfDialog::Dpi() const { return DpiEdit->value(); }
// The spin box pulls a number outside its range to the nearest limit, so Page() may return another
// one than was set.
void TPdfDialog::SetPage(int Page) { PageEdit->setValue(Page); }
void TPdfDialog::SetDpi(int Dpi) { DpiEdit->setValue(Dpi); }

}  // namespace plotpick
