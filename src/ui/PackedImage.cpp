/*
 * Turns an image into one flat block of bytes and back. pack() writes the header and the rows, and
 * unpack() checks the header and the total size before it copies any pixel, giving a null image
 * for whatever does not fit.
 */
#include "ui/PackedImage.h"

#include <QtEndian>

#include <cstring>

namespace talvoris::ui {

namespace {

constexpr char Magic[4] = {'T', 'V', 'P', 'X'};
// Four bytes of magic and two four-byte numbers, so the pixels start at offset 12.
constexpr qsizetype HeaderSize = 12;
// Far above any picture of the program; bounds what a damaged header could ask for.
constexpr quint32 LargestSide = 4096;

} // namespace

namespace PackedImage {

QByteArray pack(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qsizetype rowBytes = qsizetype(pixels.width()) * 4;
    QByteArray packed(HeaderSize + rowBytes * pixels.height(), Qt::Uninitialized);
    char *out = packed.data();
    std::memcpy(out, Magic, sizeof Magic);
    qToLittleEndian<quint32>(quint32(pixels.width()), out + 4);
    qToLittleEndian<quint32>(quint32(pixels.height()), out + 8);
    // Rows are placed by rowBytes, whatever distance the image keeps between its own lines.
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(out + HeaderSize + rowBytes * y, pixels.constScanLine(y), size_t(rowBytes));
    return packed;
}

QImage unpack(const QByteArray &packed)
{
    if (packed.size() < HeaderSize || std::memcmp(packed.constData(), Magic, sizeof Magic) != 0)
        return {};
    const quint32 width = qFromLittleEndian<quint32>(packed.constData() + 4);
    const quint32 height = qFromLittleEndian<quint32>(packed.constData() + 8);
    if (width == 0 || height == 0 || width > LargestSide || height > LargestSide)
        return {};
    // The size must match exactly: a 2 x 3 picture has rows of 8 bytes and needs 12 + 24 = 36
    // bytes, so 35 or 37 are refused. This keeps the copying below inside the block.
    const qsizetype rowBytes = qsizetype(width) * 4;
    if (packed.size() != HeaderSize + rowBytes * qsizetype(height))
        return {};
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    // The image is also null when its memory could not be allocated.
    if (image.isNull())
        return {};
    for (int y = 0; y < int(height); ++y)
        std::memcpy(image.scanLine(y), packed.constData() + HeaderSize + rowBytes * y,
                    size_t(rowBytes));
    return image;
}

} // namespace PackedImage

} // namespace talvoris::ui
