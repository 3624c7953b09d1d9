// Build step: a PNG of the program's resources in the layout Style::image
// reads at start-up (PackedImage.h).
//
//   talvoris-imagepack IN.png OUT
#include "ui/PackedImage.h"

#include <QFile>
#include <QImageReader>

#include <cstdio>

// Converts one PNG in memory, then replaces the output file with the packed bytes. The exit code
// tells the build how it went: 2 for a wrong argument count, 1 for a failed read or write, 0 for
// success.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.png OUT\n", argv[0]);
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]), "png");
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], argv[1],
                     qPrintable(reader.errorString()));
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    const QByteArray packed = talvoris::ui::PackedImage::pack(image);
    // QFile buffers writes, so a full disk may show only at flush; a short write counts as failure
    // too.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(packed) != packed.size() || !out.flush()) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[2],
                     qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
