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

// The largest picture file that is read: the largest picture with 16-bit
// colour channels (8 bytes a pixel) stored without compression, with room
// for the file's own structure. Any larger file is refused unread.
inline constexpr qint64 MaxPictureFileBytes = MaxPictureBytes * 9 / 4;

// Why a picture file cannot be used; empty when it can. Only the file's
// structure is looked at, not the pixels.
QString IncompleteReason(const QByteArray& Bytes);

struct TPictureLoad {
    QImage Picture;  // null when the file was refused
    QString Error;   // what is wrong, without the file's name
};

// Reads and decodes a picture file; the error names what is wrong. Only a
// regular file is opened; its format and its picture's size are judged from
// its first bytes, and its length from the file system, before it is read.
TPictureLoad LoadPicture(const QString& Path);

}  // namespace plotpick
