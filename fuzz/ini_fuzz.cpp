// libFuzzer entry point for the INI reader: the input bytes become a file, which is read and
// looked up with buffers of several sizes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ini/ini_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/zal_ini_fuzz_" + std::to_string(::getpid()) + ".ini";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

    // The file lives only while it is read: a run leaves nothing behind, however it ends after.
    IniHandle handle = Ini_New(size % 2 == 0);
    const int read = handle != nullptr ? Ini_ReadFromFile(handle, path.c_str()) : -1;
    std::remove(path.c_str());
    if (handle == nullptr) return 0;
    if (read == 0) {
        static const char* const kSections[] = {"S", "MESSAGGI", "LINGUE", "IDS", ""};
        static const char* const kTags[] = {"M", "M001", "1", "M Line1", ""};
        static const std::size_t kSizes[] = {1, 2, 7, 600};
        char buffer[600];
        for (const char* section : kSections) {
            for (const char* tag : kTags) {
                for (std::size_t bufferSize : kSizes) {
                    const int result = Ini_GetStringIntoBuffer(handle, section, tag, buffer, bufferSize);
                    if (result < 0 || result > 1) std::abort();
                    if (std::memchr(buffer, '\0', bufferSize) == nullptr) std::abort();
                }
            }
        }
    }
    Ini_Dispose(handle);
    return 0;
}
