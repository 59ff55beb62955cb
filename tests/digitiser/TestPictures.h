#pragma once
// Picture files for the window tests.

#include <QByteArray>
#include <QColor>

namespace plotpick::driver {

// A GIF of one colour (Qt reads GIF but cannot write it). The LZW stream
// sends a clear code before every two pixels, so the code width stays at 3
// bits and no compression is needed.
inline QByteArray SolidGif(int Width, int Height, QRgb Color) {
    QByteArray gif("GIF89a");
    auto word = [&gif](int v) {
        gif.append(char(v & 0xFF));
        gif.append(char(v >> 8));
    };
    word(Width);
    word(Height);
    gif.append(char(0x81));  // global colour table of 4 entries
    gif.append(char(0));
    gif.append(char(0));
    const QRgb palette[4] = {Color, qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(0, 0, 0)};
    for (QRgb c : palette) {
        gif.append(char(qRed(c)));
        gif.append(char(qGreen(c)));
        gif.append(char(qBlue(c)));
    }
    gif.append(char(0x2C));
    word(0);
    word(0);
    word(Width);
    word(Height);
    gif.append(char(0));
    gif.append(char(2));  // minimum code size: codes of 3 bits, clear 4, end 5

    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    auto code = [&](int c) {
        bits |= quint32(c) << count;
        count += 3;
        while (count >= 8) {
            data.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    for (int i = 0; i < Width * Height; ++i) {
        if (i % 2 == 0) {
            code(4);
        }
        code(0);
    }
    code(5);
    if (count > 0) {
        data.append(char(bits & 0xFF));
    }
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    gif.append(char(0));
    gif.append(char(0x3B));
    return gif;
}

}  // namespace plotpick::driver
