// EEPROM read and program on a FT232R through the library's word-level FT_ReadEE and FT_WriteEE:
// the words move here; the image, its checksum and the patch are computed by the shared procedure
// (ft232r_eeprom_program.h), as on Linux. The library's own FT_EE_Program rewrites the whole
// image from its record, which would lose every byte the record does not model.
#include <functional>
#include <string>
#include <utility>

#include "platform/usb/d2xx/d2xx_backend.h"
#include "platform/usb/ft232r_eeprom_program.h"

namespace {

// A failed call is told by the backend too, which looks whether the converter has left the bus
// (a pulled cable is "disconnected", not "cannot read word 0 of the EEPROM") and then says so.
using CallFailure = std::function<FT_STATUS(FT_STATUS status, const char* what, const std::string& reason)>;

class D2xxEepromWords final : public Ft232rEepromWords {
public:
    D2xxEepromWords(UsbBackend& backend, const D2xxLibrary* lib, D2xxHandle device, CallFailure failed)
        : backend_(backend), lib_(lib), device_(device), failed_(std::move(failed)) {}

    void NoteFailure(const std::string& reason) override { backend_.NoteFailure(reason); }

    FT_STATUS ReadImage(Ft232rEepromImage* image) override {
        for (DWORD word = 0; word < image->size() / 2; ++word) {
            WORD value = 0;
            const FT_STATUS st = lib_->ReadEE(device_, word, &value);
            if (st != FT_OK) {
                return failed_(st, "read its EEPROM",
                               "cannot read word " + std::to_string(word) +
                                   " of the converter's EEPROM: FT_ReadEE returned " + D2xxStatusName(st));
            }
            (*image)[2 * word] = static_cast<uint8_t>(value & 0xFF);
            (*image)[2 * word + 1] = static_cast<uint8_t>(value >> 8);
        }
        return FT_OK;
    }

    FT_STATUS WriteWord(size_t wordAddress, uint16_t value) override {
        const FT_STATUS st = lib_->WriteEE(device_, static_cast<DWORD>(wordAddress), value);
        if (st != FT_OK) {
            return failed_(st, "write its EEPROM",
                           "cannot write word " + std::to_string(wordAddress) +
                               " of the converter's EEPROM: FT_WriteEE returned " + D2xxStatusName(st));
        }
        return st;
    }

private:
    UsbBackend& backend_;
    const D2xxLibrary* lib_;
    D2xxHandle device_;
    CallFailure failed_;
};

}  // namespace

FT_STATUS D2xxBackend::EE_Read(FT_HANDLE handle, FtProgramData* data) {
    Session* s = nullptr;
    if (FT_STATUS st = UsableSession(handle, &s); st != FT_OK) return st;
    if (data == nullptr) return FT_INVALID_PARAMETER;
    if (s->type != FT_DEVICE_232R) return FT_NOT_SUPPORTED;  // the pin layout is the FT232R's
    D2xxEepromWords words(*this, lib_, s->device, [this](FT_STATUS st, const char* what, const std::string& reason) {
        return Failed(st, what, reason);
    });
    return ReadFt232rProgramData(words, data);
}

FT_STATUS D2xxBackend::EE_Program(FT_HANDLE handle, FtProgramData* data) {
    Session* s = nullptr;
    if (FT_STATUS st = UsableSession(handle, &s); st != FT_OK) return st;
    if (data == nullptr) return FT_INVALID_PARAMETER;
    if (s->type != FT_DEVICE_232R) return FT_NOT_SUPPORTED;
    D2xxEepromWords words(*this, lib_, s->device, [this](FT_STATUS st, const char* what, const std::string& reason) {
        return Failed(st, what, reason);
    });
    // The strings are never written: the cycle that follows finds the converter again by the
    // serial number the library listed.
    return ProgramFt232rEeprom(words, *data, nullptr);
}
