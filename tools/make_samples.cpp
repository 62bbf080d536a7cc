// Writes the sample firmware images that the simulated device accepts:
//   sample-direct.zal      a direct image, sent by XMODEM
//   sample-segmented.chy   a segmented image: comment, two segments for bus unit 13, valid sums
// Usage: zal-make-samples DIRECTORY
// The bytes are a fixed pseudo-random sequence, so every build writes the same files. The sums are
// computed here from the image layout, not with the utility's own code, so a sample also checks it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Noise(size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    for (auto& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

void PutLe(std::vector<uint8_t>& image, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) image[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 16-bit wrapping sum of a segment's bytes after its first 512.
uint16_t SegmentSum(const std::vector<uint8_t>& image, uint32_t offset, uint32_t length) {
    uint16_t sum = 0;
    for (uint32_t i = 512; i < length; ++i) sum = static_cast<uint16_t>(sum + image[offset + i]);
    return sum;
}

void AddSegment(std::vector<uint8_t>& image, int entry, uint32_t offset, uint32_t length, uint8_t flags,
                uint8_t address1, uint8_t address2) {
    const size_t at = 288 + 16 * static_cast<size_t>(entry);
    PutLe(image, at, offset, 4);
    PutLe(image, at + 4, length, 4);
    PutLe(image, at + 8, SegmentSum(image, offset, length), 2);
    image[at + 10] = flags;
    image[at + 11] = address1;
    image[at + 12] = address2;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];

    const std::vector<uint8_t> direct = Noise(16 * 1024 + 77, 0x2AL);

    // Two segments of 1 KiB each, the first starting at the header: the second ends at the image's
    // end, which is where a segment upgrade must arrive.
    std::vector<uint8_t> segmented = Noise(2048, 0x5E6);
    std::memset(segmented.data() + 256, 0, 256);
    const char comment[] = "ZAL sample image, 2 segments";
    std::memcpy(segmented.data() + 256, comment, sizeof comment - 1);
    AddSegment(segmented, 0, 0, 1024, 0x00, 13, 1);
    AddSegment(segmented, 1, 1024, 1024, 0x00, 13, 2);

    if (!Write(dir + "/sample-direct.zal", direct) || !Write(dir + "/sample-segmented.chy", segmented)) {
        std::perror(dir.c_str());
        return 1;
    }
    return 0;
}
