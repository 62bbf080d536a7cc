// When a device cannot be found or opened, the backend keeps the reason in words an operator can
// act on; the front ends print it.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/pseudo_terminal.h"
#include "platform/usb/backends.h"
#include "platform/usb/usb_driver.h"

namespace {

struct Outcome {
    FT_STATUS status = FT_OK;
    std::string reason;
};

// Finds and opens the first device as the device link does: nothing is opened from an empty list.
Outcome FindAndOpen(UsbBackend& backend) {
    backend.ClearFailure();
    Outcome o;
    uint32_t count = 0;
    o.status = backend.CreateDeviceInfoList(&count);
    if (o.status == FT_OK && count > 0) {
        FT_HANDLE handle = nullptr;
        o.status = backend.Open(0, &handle);
        if (o.status == FT_OK) backend.Close(handle);
    }
    o.reason = backend.LastFailure().reason;
    return o;
}

// The same, for a user without the rights of root (who may open anything): in a child that has
// become nobody, when the test runs as root.
Outcome FindAndOpenUnprivileged(UsbBackend& backend) {
    if (geteuid() != 0) return FindAndOpen(backend);
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
        const Outcome o = FindAndOpen(backend);
        const std::string text = std::to_string(o.status) + " " + o.reason;
        _exit(write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const size_t space = text.find(' ');
    if (space == std::string::npos) return {FT_OTHER_ERROR, text};
    return {static_cast<FT_STATUS>(std::stoul(text.substr(0, space))), text.substr(space + 1)};
}

class OpenFailureReason : public ::testing::Test {
protected:
    void SetUp() override {
        master_ = OpenPseudoTerminal(&pty_);
        ASSERT_GE(master_, 0);
        std::string pattern = ::testing::TempDir() + "zal_open_reason_XXXXXX";
        ASSERT_NE(MakeTempFolder(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        close(master_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    int master_ = -1;
    std::string pty_;
    std::string folder_;
};

TEST_F(OpenFailureReason, SaysWhyTheDeviceCouldNotBeOpened) {
    struct Case {
        const char* name;
        std::unique_ptr<UsbBackend> backend;
        bool unprivileged;
        FT_STATUS status;
        std::string reason;  // part of the reason
    };
    std::string error;
    const std::string notATty = Write("plain", "not a port");
    ASSERT_EQ(chmod(pty_.c_str(), 0600), 0);  // the port's owner only, as a converter without udev rule
    Case cases[] = {
        {"NoSuchPort", MakeSerialBackend(folder_ + "/ttyUSB9", &error), false, FT_DEVICE_NOT_FOUND,
         "no such serial port: " + folder_ + "/ttyUSB9"},
        {"NotASerialPort", MakeSerialBackend(notATty, &error), false, FT_DEVICE_NOT_OPENED,
         notATty + " is not a serial port"},
        {"PermissionDenied", MakeSerialBackend(pty_, &error), true, FT_DEVICE_NOT_OPENED,
         "permission denied on serial port " + pty_ + ": the user must be in the "},
        {"NoSimulatedConverter", MakeSimBackend(Write("none.ini", "[DEVICE]\nCount = 0\n"), &error), false, FT_OK,
         "no simulated converter attached"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.backend, nullptr) << error;
        const Outcome o = c.unprivileged ? FindAndOpenUnprivileged(*c.backend) : FindAndOpen(*c.backend);
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.reason.find(c.reason), std::string::npos) << o.reason;
    }
}

// The kernel's exclusive mode turns away every other program at its open (root excepted, whom the
// lock turns away), even one that takes no lock.
TEST_F(OpenFailureReason, APortHeldByAnotherProgramIsBusy) {
    ASSERT_EQ(chmod(pty_.c_str(), 0666), 0);
    std::string error;
    const auto holder = MakeSerialBackend(pty_, &error);
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(holder->Open(0, &handle), FT_OK);
    const auto other = MakeSerialBackend(pty_, &error);
    const Outcome o = FindAndOpenUnprivileged(*other);
    EXPECT_EQ(o.status, FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(o.reason, "serial port " + pty_ + " is in use by another program (busy)");
    holder->Close(handle);
}

TEST_F(OpenFailureReason, AnOpenThatWorksLeavesNoReason) {
    std::string error;
    const auto serial = MakeSerialBackend(pty_, &error);
    const Outcome o = FindAndOpen(*serial);
    EXPECT_EQ(o.status, FT_OK);
    EXPECT_EQ(o.reason, "");
}

}  // namespace
