// Creating and releasing reader objects.
#include <new>

#include "ini/ini_file.h"
#include "ini/ini_reader.h"

IniHandle Ini_New(int automaticSorting)
{
    // A failed allocation gives a null handle instead of an exception; Ini_GetStringIntoBuffer
    // answers such a handle with kIniNullHandle.
    IniFile* file = new (std::nothrow) IniFile;
    if (file != nullptr) file->automaticSorting = automaticSorting != 0;
    return file;
}

void Ini_Dispose(IniHandle handle) { delete handle; }
