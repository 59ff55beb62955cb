#pragma once
// Figures straight from papers: a page of a PDF file drawn as a picture at a
// chosen resolution (Qt's PDF module), on white.

#include "PictureFile.h"

#include <QDialog>

class QSpinBox;

namespace plotpick {

// True when the file at Path is a regular file that begins as a PDF file does.
bool IsPdfFile(const QString& Path);

// The number of pages of the PDF file at Path; 0 with Error set when it
// cannot be read.
int PdfPageCount(const QString& Path, QString& Error);

// Page (counted from 1) of the PDF file at Path at Dpi dots per inch; a
// picture larger than MaxPictureBytes is refused.
TPictureLoad RenderPdfPage(const QString& Path, int Page, int Dpi);

// Asks for the page and the resolution.
class TPdfDialog : public QDialog {
    Q_OBJECT

public:
    explicit TPdfDialog(int Pages, QWidget* Parent = nullptr);
    int Page() const;
    int Dpi() const;
    void SetPage(int Page);
    void SetDpi(int Dpi);

private:
    QSpinBox* PageEdit;
    QSpinBox* DpiEdit;
};

}  // namespace plotpick
