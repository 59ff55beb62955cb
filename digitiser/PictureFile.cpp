#include "PictureFile.h"

#include "FileKind.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLocale>

#include <cstdlib>

namespace plotpick {

namespace {

const QString EndsEarly = QStringLiteral("the file is incomplete: it ends before the end of the picture data");

// Bytes of the file as unsigned numbers; 0 past the end.
struct TBytes {
    const QByteArray& Data;
    qint64 Size() const { return Data.size(); }
    unsigned At(qint64 I) const { return I < Data.size() ? static_cast<unsigned char>(Data[I]) : 0u; }
    unsigned Le16(qint64 I) const { return At(I) | At(I + 1) << 8; }
    quint32 Le32(qint64 I) const { return Le16(I) | quint32(Le16(I + 2)) << 16; }
    unsigned Be16(qint64 I) const { return At(I) << 8 | At(I + 1); }
    quint32 Be32(qint64 I) const { return quint32(Be16(I)) << 16 | Be16(I + 2); }
};

// BMP: the pixel rows start at the offset in the file header; uncompressed
// rows are padded to 4 bytes, compressed data has its size in the header.
bool BmpComplete(const TBytes& B) {
    if (B.Size() < 26) {
        return false;
    }
    const quint32 offset = B.Le32(10);
    const quint32 headerSize = B.Le32(14);
    qint64 width = 0;
    qint64 height = 0;
    unsigned bits = 0;
    quint32 compression = 0;
    quint32 imageSize = 0;
    if (headerSize == 12) {  // the old OS/2 header
        width = B.Le16(18);
        height = B.Le16(20);
        bits = B.Le16(24);
    } else {
        if (B.Size() < 38) {
            return false;
        }
        width = static_cast<qint32>(B.Le32(18));
        height = std::llabs(static_cast<qint32>(B.Le32(22)));
        bits = B.Le16(28);
        compression = B.Le32(30);
        imageSize = B.Le32(34);
    }
    constexpr quint32 rgb = 0;
    constexpr quint32 bitFields = 3;
    constexpr quint32 alphaBitFields = 6;
    if (compression == rgb || compression == bitFields || compression == alphaBitFields) {
        const qint64 stride = (width * bits + 31) / 32 * 4;
        return B.Size() >= qint64(offset) + stride * height;
    }
    return B.Size() >= qint64(offset) + imageSize;
}

// PNG: chunks of length, type, data and checksum up to the IEND chunk.
bool PngComplete(const TBytes& B) {
    qint64 pos = 8;
    while (pos + 12 <= B.Size()) {
        const qint64 length = B.Be32(pos);
        const bool end = B.Data.mid(pos + 4, 4) == "IEND";
        pos += 12 + length;
        if (end) {
            return pos <= B.Size();
        }
    }
    return false;
}

// JPEG: marker segments with their lengths; after each start of scan the
// entropy-coded data, in which 0xFF is always followed by 0x00 (a stuffed
// byte), a restart marker or a fill byte, runs to the next marker. Complete
// when the end-of-image marker is reached.
bool JpegComplete(const TBytes& B) {
    qint64 pos = 2;
    while (pos + 1 < B.Size()) {
        if (B.At(pos) != 0xFF) {
            return true;  // not a marker where one must be: the decoder judges
        }
        const unsigned marker = B.At(pos + 1);
        if (marker == 0xFF) {
            ++pos;  // fill byte
            continue;
        }
        if (marker == 0xD9) {
            return true;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        pos += 2 + B.Be16(pos + 2);
        if (marker != 0xDA) {
            continue;
        }
        while (pos + 1 < B.Size()) {
            if (B.At(pos) != 0xFF) {
                ++pos;
                continue;
            }
            const unsigned next = B.At(pos + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                pos += 2;
            } else if (next == 0xFF) {
                ++pos;
            } else {
                break;
            }
        }
    }
    return false;
}

// GIF: the screen descriptor and colour table, then extension and image
// blocks (each ending in a chain of sub-blocks) up to the trailer. A file
// that stops right after a complete image, without its trailer byte, has all
// its pixels and counts as complete.
bool GifComplete(const TBytes& B) {
    auto skipSubBlocks = [&B](qint64& pos) {
        while (pos < B.Size()) {
            const unsigned n = B.At(pos++);
            if (n == 0) {
                return true;
            }
            pos += n;
        }
        return false;
    };
    auto tableSize = [](unsigned flags) { return (flags & 0x80) ? 3 * (2 << (flags & 7)) : 0; };
    qint64 pos = 13 + tableSize(B.At(10));
    bool hadImage = false;
    while (pos < B.Size()) {
        const unsigned block = B.At(pos);
        if (block == 0x3B) {
            return true;
        }
        if (block == 0x21) {
            pos += 2;
        } else if (block == 0x2C) {
            pos += 10 + tableSize(B.At(pos + 9)) + 1;
            hadImage = true;
        } else {
            return true;  // unknown block: the decoder judges
        }
        if (!skipSubBlocks(pos)) {
            return false;
        }
    }
    return hadImage && pos == B.Size();
}

}  // namespace

QString IncompleteReason(const QByteArray& Bytes) {
    const TBytes b{Bytes};
    bool complete = true;
    if (Bytes.startsWith("BM")) {
        complete = BmpComplete(b);
    } else if (Bytes.startsWith("\x89PNG\r\n\x1A\n")) {
        complete = PngComplete(b);
    } else if (Bytes.startsWith("\xFF\xD8")) {
        complete = JpegComplete(b);
    } else if (Bytes.startsWith("GIF87a") || Bytes.startsWith("GIF89a")) {
        complete = GifComplete(b);
    }
    return complete ? QString() : EndsEarly;
}

namespace {

// What keeps the open file from being read as a picture, judged before it is
// read: the format from its first bytes (every reader's signature fits in
// them), the picture's size from its header, and the file's length. Empty
// when it may be read; Format is then the picture's format.
QString FaultBeforeReading(QFile& File, QByteArray& Format) {
    QByteArray head = File.peek(64);
    QBuffer headBuffer(&head);
    headBuffer.open(QIODevice::ReadOnly);
    Format = QImageReader::imageFormat(&headBuffer);
    if (Format.isEmpty()) {
        return QStringLiteral("it is not a picture in a format that Plotpick reads (BMP, PNG, JPEG or GIF)");
    }
    QImageReader header(&File, Format);  // reads the file only as far as its header goes
    const QSize size = header.size();
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > MaxPictureBytes) {
        return QStringLiteral("too large (%1 \u00D7 %2 pixels)").arg(size.width()).arg(size.height());
    }
    if (File.size() > MaxPictureFileBytes) {
        const QLocale locale;
        return QStringLiteral("the file is %1, larger than any picture that Plotpick opens (at most %2)")
            .arg(locale.formattedDataSize(File.size(), 1, QLocale::DataSizeSIFormat),
                 locale.formattedDataSize(MaxPictureFileBytes, 0, QLocale::DataSizeSIFormat));
    }
    return File.seek(0) ? QString() : File.errorString();
}

}  // namespace

TPictureLoad LoadPicture(const QString& Path) {
    if (const QString reason = NotAFileReason(Path); !reason.isEmpty()) {
        return {{}, reason + QStringLiteral(": choose a picture file")};
    }
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {{}, file.errorString()};
    }
    QByteArray format;
    if (const QString fault = FaultBeforeReading(file, format); !fault.isEmpty()) {
        return {{}, fault};
    }
    QByteArray bytes = file.readAll();
    file.close();
    if (const QString reason = IncompleteReason(bytes); !reason.isEmpty()) {
        return {{}, reason};
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    // Qt refuses pictures above its allocation limit (in MiB); it is raised
    // to the largest picture that this program opens.
    constexpr qint64 mebibyte = 1 << 20;
    QImageReader::setAllocationLimit(static_cast<int>((MaxPictureBytes + mebibyte - 1) / mebibyte));
    QImage picture = reader.read();
    if (picture.isNull()) {
        return {{}, reader.errorString()};
    }
    return {std::move(picture), {}};
}

}  // namespace plotpick
