/*
 * Paints the chip picture with plain GDI shapes and converts it to pixels and icons.
 * DrawChipPicture lays down background, pins, body, mark and bolt in that order, each over the
 * last. ChipPixels runs it on an off-screen bitmap and turns the background into transparency, and
 * ChipIcon wraps those pixels in an icon. Shape coordinates are fractions of the picture's side,
 * so one description serves every size.
 */
#include "platform/win32/win32_chip_picture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/engine/chip_shape.h"

namespace {

// COLORREF keeps red in the low byte, the reverse of 0xRRGGBB: 0x112233 becomes 0x332211.
COLORREF Colour(unsigned rgb) { return RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff); }

// Fills region from the top colour at y0 to the bottom colour at y1, one line at a time.
void FillShaded(HDC dc, HRGN region, unsigned top, unsigned bottom, int y0, int y1) {
    RECT box{};
    GetRgnBox(region, &box);
    SelectClipRgn(dc, region);
    for (int y = box.top; y < box.bottom; ++y) {
        // span is at least 1 so a flat shape does not divide by zero, and the clamp holds lines
        // outside y0..y1 at the end colours. With y0 10 and y1 110, a channel going from 0 to 200
        // is 100 at y 60.
        const int span = std::max(1, y1 - y0), at = std::clamp(y - y0, 0, span);
        const auto mix = [&](int shift) {
            const int a = static_cast<int>((top >> shift) & 0xff), b = static_cast<int>((bottom >> shift) & 0xff);
            return static_cast<BYTE>(a + (b - a) * at / span);
        };
        HBRUSH line = CreateSolidBrush(RGB(mix(16), mix(8), mix(0)));
        RECT r{box.left, y, box.right, y + 1};
        FillRect(dc, &r, line);
        DeleteObject(line);
    }
    // Takes the clip off again, or whatever is drawn next would be cut to this shape.
    SelectClipRgn(dc, nullptr);
}

}  // namespace

void DrawChipPicture(HDC dc, RECT r, COLORREF ground) {
    using namespace chip_shape;
    HBRUSH back = CreateSolidBrush(ground);
    FillRect(dc, &r, back);
    DeleteObject(back);
    const int size = std::min<int>(r.right - r.left, r.bottom - r.top);
    // Centres the square in the longer direction: a 100 x 60 area gives size 60, left 20, top 0.
    const int left = (r.left + r.right - size) / 2, top = (r.top + r.bottom - size) / 2;
    // Adding 0.5 rounds to the nearest pixel: 0.3 of a 32-pixel side is 9.6 and lands on 10.
    const auto x = [&](double u) { return left + static_cast<int>(u * size + 0.5); };
    const auto y = [&](double v) { return top + static_cast<int>(v * size + 0.5); };

    HBRUSH pins = CreateSolidBrush(Colour(kPins));
    for (int i = 0; i < kPinsPerSide; ++i) {
        const double c = PinCentre(i), h = kPinWidth / 2;
        // One centre serves all four sides, as x for the top and bottom pins and as y for the left
        // and right ones.
        const RECT sides[] = {{x(c - h), y(kBody0 - kPinLength), x(c + h), y(kBody0)},
                              {x(c - h), y(kBody1), x(c + h), y(kBody1 + kPinLength)},
                              {x(kBody0 - kPinLength), y(c - h), x(kBody0), y(c + h)},
                              {x(kBody1), y(c - h), x(kBody1 + kPinLength), y(c + h)}};
        for (const RECT& pin : sides) FillRect(dc, &pin, pins);
    }
    DeleteObject(pins);

    // CreateRoundRectRgn takes the full width and height of the corner ellipse, hence the factor
    // 2; at least 1 for tiny pictures.
    const int corner = std::max(1, static_cast<int>(2 * kCorner * size));
    HRGN body = CreateRoundRectRgn(x(kBody0), y(kBody0), x(kBody1) + 1, y(kBody1) + 1, corner, corner);
    FillShaded(dc, body, kBodyTop, kBodyBottom, y(kBody0), y(kBody1));
    HBRUSH edge = CreateSolidBrush(Colour(kBodyEdge));
    FrameRgn(dc, body, edge, 1, 1);
    DeleteObject(edge);
    DeleteObject(body);
    HBRUSH mark = CreateSolidBrush(Colour(kMark));
    // With the null pen the ellipse is filled without an outline.
    HPEN none = static_cast<HPEN>(GetStockObject(NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, mark), oldPen = SelectObject(dc, none);
    const int radius = std::max(1, static_cast<int>(kMarkRadius * size));
    Ellipse(dc, x(kMarkX) - radius, y(kMarkY) - radius, x(kMarkX) + radius, y(kMarkY) + radius);
    // The old brush must be back in the DC before mark is deleted; GDI does not delete a brush
    // that is still selected.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(mark);

    POINT bolt[kBoltPoints];
    for (int i = 0; i < kBoltPoints; ++i) bolt[i] = POINT{x(kBolt[i][0]), y(kBolt[i][1])};
    HRGN arrow = CreatePolygonRgn(bolt, kBoltPoints, WINDING);
    FillShaded(dc, arrow, kBoltTop, kBoltBottom, y(kBolt[0][1]), y(kBolt[3][1]));
    DeleteObject(arrow);
    HPEN outline = CreatePen(PS_SOLID, std::max(1, static_cast<int>(kBoltOutline * size)), Colour(kBoltEdge));
    oldPen = SelectObject(dc, outline);
    // The null brush makes Polygon draw the outline alone, leaving the shading inside visible.
    oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Polygon(dc, bolt, kBoltPoints);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(outline);
}

std::vector<uint32_t> ChipPixels(int size) {
    // Drawn on a colour the picture never uses, which then becomes transparent.
    constexpr COLORREF kKey = RGB(0xff, 0x00, 0xff);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP canvas = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!canvas || !bits) return {};
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, canvas);
    DrawChipPicture(dc, RECT{0, 0, size, size}, kKey);
    // GDI may batch its drawing, so it is flushed before the bitmap's memory is read directly.
    GdiFlush();
    SelectObject(dc, old);
    DeleteDC(dc);
    const auto* drawn = static_cast<const uint32_t*>(bits);
    // bits belongs to the canvas, so the pixels are copied out before the canvas is deleted.
    std::vector<uint32_t> pixels(drawn, drawn + static_cast<size_t>(size) * static_cast<size_t>(size));
    DeleteObject(canvas);
    // The top byte is masked off for the comparison because GDI drawing gives no usable alpha. A
    // key pixel becomes 0; 0x123456 becomes 0xff123456, fully opaque.
    for (uint32_t& pixel : pixels) pixel = (pixel & 0xffffff) == 0xff00ff ? 0 : (pixel | 0xff000000);
    return pixels;
}

HICON ChipIcon(int size) {
    const std::vector<uint32_t> pixels = ChipPixels(size);
    if (pixels.empty()) return nullptr;
    HBITMAP colour = CreateBitmap(size, size, 1, 32, pixels.data());
    HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    ICONINFO icon{TRUE, 0, 0, mask, colour};
    HICON made = CreateIconIndirect(&icon);
    // CreateIconIndirect copies both bitmaps, so they are freed here whether or not it succeeded.
    // The icon itself is the caller's to destroy.
    DeleteObject(mask);
    DeleteObject(colour);
    return made;
}
