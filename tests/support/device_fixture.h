// A fixture with the window's panels on the headless engine and the simulated device behind the
// driver layer, with hooks on the driver calls, for the device link and the upgrade procedures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/panel_view.h"
#include "platform/engine/headless_engine.h"
#include "platform/usb/sim/sim_device.h"
#include "support/transfer_recorder.h"

// Forwards every call to the simulated device; a test may act after a write or a read (raise an
// abort, make the target say more) at exactly the moment it wants.
class HookedSim final : public UsbBackend {
public:
    explicit HookedSim(std::unique_ptr<SimDevice> sim) : sim_(std::move(sim)) {}
    SimDevice& Sim() { return *sim_; }

    // Called after each FT_Write with the number of that write (from 1) and the bytes accepted.
    std::function<void(int writeNumber, const uint8_t* bytes, uint32_t count)> afterWrite;
    // The write of this number (from 1) reports FT_IO_ERROR after its bytes went out, as when the
    // cable is pulled while they go; 0: none.
    int pulledAtWrite = 0;

    FT_STATUS CreateDeviceInfoList(uint32_t* n) override { return sim_->CreateDeviceInfoList(n); }
    FT_STATUS GetDeviceInfoList(FtDeviceListEntry* l, uint32_t* n) override { return sim_->GetDeviceInfoList(l, n); }
    FT_STATUS Open(int i, FT_HANDLE* h) override { return sim_->Open(i, h); }
    FT_STATUS Purge(FT_HANDLE h, uint32_t m) override { return sim_->Purge(h, m); }
    FT_STATUS SetTimeouts(FT_HANDLE h, uint32_t r, uint32_t w) override { return sim_->SetTimeouts(h, r, w); }
    FT_STATUS EE_Read(FT_HANDLE h, FtProgramData* d) override { return sim_->EE_Read(h, d); }
    FT_STATUS EE_Program(FT_HANDLE h, FtProgramData* d) override { return sim_->EE_Program(h, d); }
    FT_STATUS ResetPort(FT_HANDLE h) override { return sim_->ResetPort(h); }
    FT_STATUS SetBitMode(FT_HANDLE h, uint8_t m, uint8_t o) override { return sim_->SetBitMode(h, m, o); }
    FT_STATUS SetDataCharacteristics(FT_HANDLE h, uint8_t b, uint8_t s, uint8_t p) override {
        return sim_->SetDataCharacteristics(h, b, s, p);
    }
    FT_STATUS SetFlowControl(FT_HANDLE h, uint16_t f, uint8_t x, uint8_t y) override {
        return sim_->SetFlowControl(h, f, x, y);
    }
    FT_STATUS SetBaudRate(FT_HANDLE h, uint32_t b) override { return sim_->SetBaudRate(h, b); }
    FT_STATUS GetStatus(FT_HANDLE h, uint32_t* r, uint32_t* t, uint32_t* e) override {
        return sim_->GetStatus(h, r, t, e);
    }
    FT_STATUS Read(FT_HANDLE h, void* b, uint32_t n, uint32_t* g) override { return sim_->Read(h, b, n, g); }
    FT_STATUS Write(FT_HANDLE h, const void* b, uint32_t n, uint32_t* w) override {
        FT_STATUS status = sim_->Write(h, b, n, w);
        ++writes_;
        if (writes_ == pulledAtWrite && status == FT_OK) status = FT_IO_ERROR;
        if (afterWrite) afterWrite(writes_, static_cast<const uint8_t*>(b), w ? *w : 0);
        return status;
    }
    FT_STATUS Close(FT_HANDLE h) override { return sim_->Close(h); }
    DriverFailure LastFailure() const override { return sim_->LastFailure(); }
    void ClearFailure() override { sim_->ClearFailure(); }
    void NoteResetWay(const std::string& way) override { sim_->NoteResetWay(way); }
    std::string TakeResetWay() override { return sim_->TakeResetWay(); }
    void NotePinsUnconfirmed(const std::string& reason) override { sim_->NotePinsUnconfirmed(reason); }
    std::string PinsUnconfirmed() const override { return sim_->PinsUnconfirmed(); }

private:
    std::unique_ptr<SimDevice> sim_;
    int writes_ = 0;
};

// The device link alone: the engine's clock and the simulated device, no panels, no message table.
class LinkFixture : public ::testing::Test {
protected:
    // Clock seconds per real second for this test program; the simulated device follows the same
    // clock, so 6 s pauses and 60 s time-outs cost little real time.
    explicit LinkFixture(double clockScale = 1.0);
    void SetUp() override;
    void TearDown() override;

    // Installs a fresh simulated device.
    void UseDevice(const SimScenario& scenario);
    SimDevice& Sim() { return hooked_->Sim(); }
    HookedSim& Hooks() { return *hooked_; }

    HeadlessEngine engine_;
    HookedSim* hooked_ = nullptr;
    double clockScale_;
};

// The window's panels and the upgrade procedures on top of the link.
class DeviceFixture : public LinkFixture {
protected:
    explicit DeviceFixture(double clockScale = 1.0) : LinkFixture(clockScale) {}
    void SetUp() override;

    // Puts an image into the loaded-image buffer (zeros beyond it) and into the upgrade's copy.
    void LoadImage(const std::vector<uint8_t>& bytes, int kind);
    // Runs one upgrade on this thread as the worker would for the posted command: the panels and
    // recorder_ are told what happens.
    void RunUpgrade(uint8_t command);

    std::string Log() const;
    HeadlessEngine::ControlState Control(int control) const;
    std::string MessageRow(int row) const;

    PanelView panel_;
    TransferRecorder recorder_;
};

std::vector<uint8_t> PatternBytes(size_t length, uint32_t seed = 1);
