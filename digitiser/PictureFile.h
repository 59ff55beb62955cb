#pragma once
// Reading a picture file for the capture window.
//
// A picture is opened only when it decoded completely: Qt's readers hand
// back a picture from a file that ends early (the missing rows of a BMP hold
// whatever memory they were given, a JPEG or GIF is filled with grey or
// black), so each common format is first walked through its own structure up
// to its end marker. A file that stops before it is refused.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace plotpick {

// The largest picture that opens: a scan of A3 paper (297 x 420 mm) at
// 600 dots per inch, 7016 x 9922 pixels, held at 4 bytes a pixel.
inline constexpr qint64 MaxPictureBytes = qint64(7016) * 9922 * 4;

// Why a picture file cannot be used; empty when it can. Only the file's
// structure is looked at, not the pixels.
QString IncompleteReason(const QByteArray& Bytes);

struct TPictureLoad {
    QImage Picture;  // null when the file was refused
    QString Error;   // what is wrong, without the file's name
};

// Reads and decodes a picture file; the error names what is wrong.
TPictureLoad LoadPicture(const QString& Path);

}  // namespace plotpick
