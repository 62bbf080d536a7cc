// Loading FTD2XX.DLL. Only the system directory is searched (LOAD_LIBRARY_SEARCH_SYSTEM32), never
// the program's or the current directory: a DLL of that name dropped beside a firmware file would
// otherwise run with the operator's rights.
#include <mutex>

#include "platform/usb/d2xx/d2xx_library.h"

namespace {

constexpr const char* kInstallAdvice =
    "install FTDI's D2XX driver package for Windows (the \"CDM\" driver, from FTDI's website or Windows "
    "Update), which puts FTD2XX.DLL in the system directory, or use the converter's virtual COM port "
    "(serial:COMn, zal-flash --list shows them)";

// The flag guards the three variables below: Load alone writes them, inside call_once, and
// D2xxLoad reads them only after it, so no further lock is needed.
std::once_flag loadOnce;
D2xxLibrary library{};
bool loaded = false;
std::string loadFailure;

// F is deduced from the table member, and GetProcAddress knows nothing of parameter types, so a
// wrong prototype in D2xxLibrary would compile and resolve and then fail at the call. A missing
// name is added to the list, as in "FT_ReadEE, FT_WriteEE".
template <typename F>
bool Resolve(HMODULE module, const char* name, F* function, std::string* missing) {
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) {
        if (!missing->empty()) *missing += ", ";
        *missing += name;
        return false;
    }
    *function = reinterpret_cast<F>(reinterpret_cast<void*>(address));
    return true;
}

// Fills a local table and publishes it only when complete, so no caller ever sees a null function
// pointer.
void Load() {
    HMODULE module = LoadLibraryExW(L"FTD2XX.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        loadFailure = "FTDI's driver library FTD2XX.DLL is not installed (error " + std::to_string(GetLastError()) +
                      "): " + kInstallAdvice;
        return;
    }
    std::string missing;
    D2xxLibrary l{};
    bool all = true;
    // &= evaluates every Resolve, where && would stop at the first failure and name only one
    // missing function.
    all &= Resolve(module, "FT_CreateDeviceInfoList", &l.CreateDeviceInfoList, &missing);
    all &= Resolve(module, "FT_GetDeviceInfoList", &l.GetDeviceInfoList, &missing);
    all &= Resolve(module, "FT_OpenEx", &l.OpenEx, &missing);
    all &= Resolve(module, "FT_Close", &l.Close, &missing);
    all &= Resolve(module, "FT_Read", &l.Read, &missing);
    all &= Resolve(module, "FT_Write", &l.Write, &missing);
    all &= Resolve(module, "FT_SetBaudRate", &l.SetBaudRate, &missing);
    all &= Resolve(module, "FT_SetDataCharacteristics", &l.SetDataCharacteristics, &missing);
    all &= Resolve(module, "FT_SetFlowControl", &l.SetFlowControl, &missing);
    all &= Resolve(module, "FT_SetTimeouts", &l.SetTimeouts, &missing);
    all &= Resolve(module, "FT_SetLatencyTimer", &l.SetLatencyTimer, &missing);
    all &= Resolve(module, "FT_GetStatus", &l.GetStatus, &missing);
    all &= Resolve(module, "FT_GetModemStatus", &l.GetModemStatus, &missing);
    all &= Resolve(module, "FT_SetEventNotification", &l.SetEventNotification, &missing);
    all &= Resolve(module, "FT_Purge", &l.Purge, &missing);
    all &= Resolve(module, "FT_ResetPort", &l.ResetPort, &missing);
    all &= Resolve(module, "FT_CyclePort", &l.CyclePort, &missing);
    all &= Resolve(module, "FT_SetBitMode", &l.SetBitMode, &missing);
    all &= Resolve(module, "FT_ReadEE", &l.ReadEE, &missing);
    all &= Resolve(module, "FT_WriteEE", &l.WriteEE, &missing);
    if (!all) {
        loadFailure =
            "FTDI's driver library FTD2XX.DLL lacks " + missing + " (an old or damaged copy): " + kInstallAdvice;
        // The addresses found so far die with the local table, so nothing points into the unloaded
        // module.
        FreeLibrary(module);
        return;
    }
    // The module is kept loaded from here on, because the published pointers lead into it.
    library = l;
    loaded = true;
}

}  // namespace

// A failure is remembered like a success: a driver installed while the program runs is noticed
// only after a restart. The result points to static storage, so callers must not free it, and
// *reason is untouched on success.
const D2xxLibrary* D2xxLoad(std::string* reason) {
    std::call_once(loadOnce, Load);
    if (!loaded && reason != nullptr) *reason = loadFailure;
    return loaded ? &library : nullptr;
}
