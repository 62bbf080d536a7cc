// EEPROM read and program on a FT232R through libftdi and libusb: the words move here, the image,
// its checksum and the patch are computed by the shared procedure (ft232r_eeprom_program.h). The
// raw image is read with libftdi; words are written one by one with the chip's own vendor request
// (libftdi's ftdi_write_eeprom rewrites every word, wearing the EEPROM of a converter that is
// reconfigured on every upgrade).
#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "platform/usb/ft232r_eeprom_program.h"
#include "platform/usb/ftdi/ftdi_backend.h"

namespace {

constexpr int kEepromReadSize = 256;  // libftdi reads this much whatever the chip holds

// The FT232R's documented vendor request that writes one EEPROM word: wValue the data, wIndex
// the word address.
constexpr uint8_t kWriteEepromRequest = 0x91;
constexpr uint8_t kVendorOut = 0x40;

// A failed call is told by the backend too, which looks whether the converter has left the bus
// (a pulled cable is "disconnected", not "cannot read the EEPROM") and then says so instead.
using CallFailure = std::function<FT_STATUS(FT_STATUS status, const char* what, const std::string& cause)>;

class LibftdiEepromWords final : public Ft232rEepromWords {
public:
    LibftdiEepromWords(UsbBackend& backend, ftdi_context* ctx, CallFailure failed)
        : backend_(backend), ctx_(ctx), failed_(std::move(failed)) {}

    void NoteFailure(const std::string& reason) override { backend_.NoteFailure(reason); }

    FT_STATUS ReadImage(Ft232rEepromImage* image) override {
        unsigned char buffer[kEepromReadSize] = {};
        if (ftdi_read_eeprom(ctx_) != 0 || ftdi_get_eeprom_buf(ctx_, buffer, sizeof buffer) != 0) {
            NoteFailure(std::string("cannot read the converter's EEPROM: ") + ftdi_get_error_string(ctx_));
            return failed_(FT_EEPROM_READ_FAILED, "read its EEPROM", "");
        }
        std::copy_n(buffer, image->size(), image->begin());
        return FT_OK;
    }

    FT_STATUS WriteWord(size_t wordAddress, uint16_t value) override {
        const int rc = libusb_control_transfer(ctx_->usb_dev, kVendorOut, kWriteEepromRequest, value,
                                               static_cast<uint16_t>(wordAddress), nullptr, 0,
                                               static_cast<unsigned int>(ctx_->usb_write_timeout));
        if (rc < 0) {
            NoteFailure("cannot write word " + std::to_string(wordAddress) +
                        " of the converter's EEPROM: " + libusb_strerror(rc));
            return failed_(FT_EEPROM_WRITE_FAILED, "write its EEPROM", "");
        }
        return FT_OK;
    }

private:
    UsbBackend& backend_;
    ftdi_context* ctx_;
    CallFailure failed_;
};

}  // namespace

FT_STATUS FtdiBackend::EE_Read(FT_HANDLE handle, FtProgramData* data) {
    Session* session = nullptr;
    if (const FT_STATUS usable = UsableSession(handle, &session); usable != FT_OK) return usable;
    if (data == nullptr) return FT_INVALID_PARAMETER;
    if (session->type != FT_DEVICE_232R) return FT_NOT_SUPPORTED;  // the pin layout is the FT232R's
    LibftdiEepromWords words(*this, ctx_, [this](FT_STATUS status, const char* what, const std::string& cause) {
        return CallFailed(status, what, cause);
    });
    return ReadFt232rProgramData(words, data);
}

FT_STATUS FtdiBackend::EE_Program(FT_HANDLE handle, FtProgramData* data) {
    Session* session = nullptr;
    if (const FT_STATUS usable = UsableSession(handle, &session); usable != FT_OK) return usable;
    if (data == nullptr) return FT_INVALID_PARAMETER;
    if (session->type != FT_DEVICE_232R) return FT_NOT_SUPPORTED;
    LibftdiEepromWords words(*this, ctx_, [this](FT_STATUS status, const char* what, const std::string& cause) {
        return CallFailed(status, what, cause);
    });
    // A port reset that has to find the device again looks for the serial number it now has.
    return ProgramFt232rEeprom(words, *data, &session->serialNumber);
}
