#pragma once

#include <QByteArray>
#include <QImage>

namespace talvoris::ui {

// The program's own pictures as the build leaves them in its resources:
// already decoded, in the pixel format a pixmap on this machine keeps. A PNG
// read at start-up costs the image format plugins' scan and the PNG decoder
// (the window's icon and logo together some 2.5 ms of the start); these are
// copied into an image as they are.
//
// The layout: "TVPX", then the width and the height as 32-bit little-endian
// numbers, then the rows of QImage::Format_ARGB32_Premultiplied pixels
// without padding, in the byte order of the machine that built the program.
namespace PackedImage {

// `image` in the layout above; empty for a null image.
QByteArray pack(const QImage &image);

// The image `packed` holds; a null image when it is not in the layout above.
QImage unpack(const QByteArray &packed);

} // namespace PackedImage

} // namespace talvoris::ui
