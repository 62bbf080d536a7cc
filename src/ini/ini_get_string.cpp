// Looking a value up and handing it to the caller.
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "ini/ini_escapes.h"
#include "ini/ini_file.h"
#include "ini/ini_names.h"
#include "ini/ini_reader.h"
#include "ini/ini_utf8.h"

namespace {

void CopyCut(std::string_view text, char* buffer, std::size_t bufferSize)
{
    if (buffer == nullptr || bufferSize == 0) return;
    const std::size_t length = Utf8CutLength(text, bufferSize - 1);
    if (length > 0) std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

}  // namespace

int Ini_GetStringIntoBuffer(IniHandle handle, const char* section, const char* tag, char* buffer,
                            std::size_t bufferSize)
{
    // Callers rely on the empty string a missing item leaves behind, so it is set first, whatever
    // the outcome.
    CopyCut({}, buffer, bufferSize);
    if (handle == nullptr) return kIniNullHandle;
    if (section == nullptr || tag == nullptr) return 0;

    const IniSection* foundSection = IniFindSection(*handle, section);
    if (foundSection == nullptr) return 0;
    const IniItem* item = IniFindItem(*handle, *foundSection, tag);
    if (item == nullptr) return 0;
    try {
        CopyCut(IniInterpretEscapes(item->value), buffer, bufferSize);
    } catch (const std::bad_alloc&) {
        return kIniOutOfMemory;
    }
    return 1;
}
