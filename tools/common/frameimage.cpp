/*
 * Turns a frame the plug-in hands over into a QImage the tool owns. frameLayoutOf maps the
 * camera's pixel format name to one of four layouts and a bit depth, which the caller works out
 * once after opening. copyFrame then reads the camera object's current buffer with that layout and
 * copies it, so the image no longer points into the camera's buffer. Deep monochrome frames are
 * narrowed to 8-bit grey on the way.
 */
#include "frameimage.h"

#include <algorithm>

namespace {

// Deep monochrome samples (16-bit little-endian containers) as 8-bit grey.
QImage narrowed(const uchar* data, int width, int height, int depth) {
    QImage image(width, height, QImage::Format_Grayscale8);
    // Only the top 8 of depth bits are kept: for Mono12 the shift is 4, so 4095 becomes 255, and
    // std::min clamps samples above the depth.
    const int shift = depth > 8 ? depth - 8 : 0;
    for (int y = 0; y < height; ++y) {
        // Rows are read as tightly packed, two bytes a pixel.
        const uchar* row = data + static_cast<std::size_t>(y) * width * 2;
        uchar* out = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int sample = row[2 * x] | (row[2 * x + 1] << 8);
            out[x] = static_cast<uchar>(std::min(255, sample >> shift));
        }
    }
    return image;
}

}  // namespace

FrameLayout frameLayoutOf(const QString& pixelFormat, int* depth) {
    *depth = 8;
    if (pixelFormat == "Mono8") {
        return FrameLayout::Gray8;
    }
    if (pixelFormat.startsWith("Mono")) {
        // "Mono12", and packed "Mono12p" or "Mono12Packed", which the plug-in
        // hands over unpacked.
        int digits = 0;
        while (4 + digits < pixelFormat.size() && pixelFormat[4 + digits].isDigit()) {
            ++digits;
        }
        bool ok = false;
        // "Mono12p" counts 2 digits, giving 12 and a depth of 12; a bare "Mono" has no digits, so
        // toInt fails and the depth is 16.
        const int bits = pixelFormat.mid(4, digits).toInt(&ok);
        if (ok && bits <= 8) {
            return FrameLayout::Gray8;  // "Mono1p" .. "Mono4p": a byte a pixel, scaled
        }
        *depth = ok ? bits : 16;
        return FrameLayout::Gray16;
    }
    if (pixelFormat.startsWith("RGB8")) {
        return FrameLayout::Rgb8;
    }
    // Any other name, including an empty one when the format cannot be read, is taken as BGR.
    return FrameLayout::Bgr8;
}

QImage copyFrame(const ICameraObject* camera, FrameLayout layout, int depth) {
    const int width = camera->m_nWidth;
    const int height = camera->m_nHeight;
    const uchar* data = camera->m_pImageData;
    if (data == nullptr || width <= 0 || height <= 0) {
        return QImage();
    }
    switch (layout) {
        case FrameLayout::Gray8:
            return QImage(data, width, height, width, QImage::Format_Grayscale8).copy();
        case FrameLayout::Gray16:
            return narrowed(data, width, height, depth);
        case FrameLayout::Rgb8:
            return QImage(data, width, height, width * 3, QImage::Format_RGB888).copy();
        case FrameLayout::Bgr8:
            break;
    }
    return QImage(data, width, height, width * 3, QImage::Format_BGR888).copy();
}
