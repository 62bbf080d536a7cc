// zal-make-window-icon FILE: writes the Windows window's icon file (.ico), the utility's chip
// picture at the sizes Explorer, the Start menu and the taskbar ask for, drawn by the same code
// as the window draws it. Run at build time (under Wine when cross-compiling).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/win32/win32_chip_picture.h"

namespace {

void Put16(std::vector<uint8_t>& out, unsigned value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

// One image of the file: a bitmap header (twice the height: the colours, then the mask), the
// colours bottom row first, the mask (1 where transparent) in rows of whole 32-bit words.
std::vector<uint8_t> IconImage(int size, const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> image;
    Put32(image, 40);
    Put32(image, static_cast<uint32_t>(size));
    Put32(image, static_cast<uint32_t>(2 * size));
    Put16(image, 1);
    Put16(image, 32);
    for (int i = 0; i < 6; ++i) Put32(image, 0);
    for (int row = size - 1; row >= 0; --row)
        for (int column = 0; column < size; ++column) Put32(image, pixels[static_cast<size_t>(row * size + column)]);
    const int maskRow = ((size + 31) / 32) * 4;
    for (int row = size - 1; row >= 0; --row) {
        std::vector<uint8_t> bits(static_cast<size_t>(maskRow), 0);
        for (int column = 0; column < size; ++column)
            if ((pixels[static_cast<size_t>(row * size + column)] >> 24) == 0)
                bits[static_cast<size_t>(column / 8)] |= static_cast<uint8_t>(0x80 >> (column % 8));
        image.insert(image.end(), bits.begin(), bits.end());
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zal-make-window-icon FILE.ico\n");
        return 2;
    }
    const int sizes[] = {16, 24, 32, 48, 64, 256};
    std::vector<std::vector<uint8_t>> images;
    for (int size : sizes) {
        const std::vector<uint32_t> pixels = ChipPixels(size);
        if (pixels.empty()) {
            std::fprintf(stderr, "zal-make-window-icon: the picture could not be drawn at %d pixels\n", size);
            return 1;
        }
        images.push_back(IconImage(size, pixels));
    }
    std::vector<uint8_t> file;
    Put16(file, 0);
    Put16(file, 1);  // an icon
    Put16(file, static_cast<unsigned>(images.size()));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        file.push_back(static_cast<uint8_t>(sizes[i] >= 256 ? 0 : sizes[i]));  // 0 means 256
        file.push_back(static_cast<uint8_t>(sizes[i] >= 256 ? 0 : sizes[i]));
        file.push_back(0);
        file.push_back(0);
        Put16(file, 1);
        Put16(file, 32);
        Put32(file, static_cast<uint32_t>(images[i].size()));
        Put32(file, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "zal-make-window-icon: %s could not be written\n", argv[1]);
        return 1;
    }
    return 0;
}
