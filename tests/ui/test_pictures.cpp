#include "ui/PackedImage.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

using namespace talvoris::ui;

namespace {

QImage sourcePicture(const QString &name)
{
    QImageReader reader(QStringLiteral(TALVORIS_PICTURE_SOURCES "/%1.png").arg(name), "png");
    QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The PNG names its colour space; painting uses the pixels as they are,
    // so the packed picture keeps the pixels only.
    image.setColorSpace(QColorSpace());
    return image;
}

QByteArray header(const char *magic, quint32 width, quint32 height)
{
    QByteArray bytes(magic, 4);
    bytes.resize(12);
    qToLittleEndian<quint32>(width, bytes.data() + 4);
    qToLittleEndian<quint32>(height, bytes.data() + 8);
    return bytes;
}

} // namespace

// What the build packs is what the PNG shows, pixel for pixel: a stale or
// mangled picture (rows, byte order, alpha) would show in the window.
TEST(Pictures, EveryPictureIsItsPng)
{
    for (const char *name : {"icon", "logo"}) {
        SCOPED_TRACE(name);
        const QImage expected = sourcePicture(QString::fromLatin1(name));
        ASSERT_FALSE(expected.isNull());
        const QImage shown = Style::image(QString::fromLatin1(name))
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_TRUE(shown == expected);
    }
    EXPECT_TRUE(Style::image(QStringLiteral("no such picture")).isNull());
}

// A partly transparent picture of odd width comes back as it went in.
TEST(Pictures, PackedImageRoundTrip)
{
    QImage image(7, 3, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(30 * x, 80 * y, 200, 40 * x + 10 * y));
    const QByteArray packed = PackedImage::pack(image);
    EXPECT_EQ(packed.size(), 12 + 7 * 3 * 4);
    EXPECT_TRUE(PackedImage::unpack(packed) ==
                image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    EXPECT_TRUE(PackedImage::pack(QImage()).isEmpty());
}

// Damaged data gives no picture, never a read past its end.
TEST(Pictures, DamagedPackedImageGivesNone)
{
    const QByteArray pixels(2 * 2 * 4, '\x7f');
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"header cut short", header("TVPX", 2, 2).left(10)},
        {"another format", header("\x89PNG", 2, 2) + pixels},
        {"rows missing", header("TVPX", 2, 2) + pixels.left(8)},
        {"rows left over", header("TVPX", 2, 2) + pixels + pixels},
        {"no width", header("TVPX", 0, 2)},
        {"absurd size", header("TVPX", 0x40000000, 0x40000000) + pixels},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(PackedImage::unpack(c.bytes).isNull());
    }
    EXPECT_FALSE(PackedImage::unpack(header("TVPX", 2, 2) + pixels).isNull());
}
