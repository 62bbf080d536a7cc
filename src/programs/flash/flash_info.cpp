/*
 * Reads a firmware file into a buffer of its own and prints what is known of the image, as JSON or
 * as text, without touching a device.
 */
#include <cstdio>
#include <vector>

#include "app/firmware_file.h"
#include "app/image_info.h"
#include "app/printable_text.h"
#include "programs/flash/flash_upgrade.h"
#include "programs/flash/image_facts_json.h"
#include "upgrade/firmware_image.h"

int RunFlashInfo(const std::string& file, bool json) {
    // Looking at a file only reads it: a read-only image can be inspected, and nothing is loaded.
    std::vector<uint8_t> bytes(kImageCapacity + kImageSpare, 0);
    uint32_t length = 0;
    // The buffer has kImageSpare bytes beyond kImageCapacity, but the functions that describe the
    // image are told only the capacity and the length read.
    if (!ReadFirmwareFileOnly(file.c_str(), bytes.data(), length)) {
        std::fprintf(stderr, "zal-flash: %s cannot be read: %s\n", PrintableText(file).c_str(),
                     FirmwareFileFailureReason().c_str());
        return kExitNotSent;
    }
    if (json) {
        EmitImageFacts(bytes.data(), kImageCapacity, length, FirmwareKindOfPath(file.c_str()), file);
        return 0;
    }
    const std::string text =
        DescribeImage(bytes.data(), kImageCapacity, length, FirmwareKindOfPath(file.c_str()), file.c_str());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
