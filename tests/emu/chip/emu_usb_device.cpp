#include "emu_usb_device.h"

#include <linux/usbdevice_fs.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <umockdev.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

constexpr uint32_t kCapabilities =
    USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
constexpr const char* kKernelDriver = "ftdi_sio";
constexpr int kClientsLeaveMs = 300;

// A URB libusb has submitted and not yet reaped.
struct PendingUrb {
    const void* client = nullptr;         // the connection (one open of the node) that submitted it
    UMockdevIoctlData* urb = nullptr;     // the usbdevfs_urb, resolved in our address space
    UMockdevIoctlData* buffer = nullptr;  // its buffer
    double submittedAt = 0;
    double readyAt = -1;  // >= 0: finished, may be reaped from then on
    bool isIn = false;    // a bulk IN still waiting for the chip
    bool isOut = false;   // a bulk OUT the chip is still taking in, packet by packet
    size_t outDone = 0;   // how much of it the chip has taken
};

}  // namespace

// The handler object: a UMockdevIoctlBase subclass.
struct EmuHandler {
    UMockdevIoctlBase parent;
    EmuUsbDevice* device;
    std::deque<PendingUrb>* urbs;
};
struct EmuHandlerClass {
    UMockdevIoctlBaseClass parent_class;
};

G_DEFINE_TYPE(EmuHandler, emu_handler, UMOCKDEV_TYPE_IOCTL_BASE)

namespace {

usbdevfs_urb* Urb(const PendingUrb& p) { return reinterpret_cast<usbdevfs_urb*>(p.urb->data); }

void Finish(PendingUrb* p, int status, int actual, double at) {
    Urb(*p)->status = status;
    Urb(*p)->actual_length = actual;
    p->readyAt = at;
    p->isIn = false;
    p->isOut = false;
}

// Hands the chip what its transmit buffer has room for now. The transfer completes once the chip
// has taken all of it, so one cancelled on a time-out reports what really went to the line.
void AdvanceOut(EmuUsbDevice* dev, PendingUrb* p) {
    Ft232rModel& m = *dev->model_;
    const size_t size = static_cast<size_t>(Urb(*p)->buffer_length);
    const uint64_t limit = m.Scenario().unplugAfterOutBytes;
    while (p->isOut && p->outDone < size && !dev->gone_ && !dev->pulling_) {
        size_t n = m.OutRoom(size - p->outDone);
        if (n == 0) return;
        bool pull = false;
        if (limit != 0 && !m.UnplugFired() && m.OutBytes() + n >= limit) {
            n = static_cast<size_t>(limit - m.OutBytes());
            pull = true;
            m.SetUnplugFired();
            dev->pulling_ = true;
        }
        m.BulkOut(p->buffer->data + p->outDone, n);
        p->outDone += n;
        if (pull) {
            dev->unplugRequested_ = true;  // the host pulls the cable; the transfer fails with it
            return;
        }
    }
    if (p->isOut && p->outDone == size) Finish(p, 0, static_cast<int>(size), m.Now());
}

void AdvanceOuts(EmuUsbDevice* dev, std::deque<PendingUrb>* urbs) {
    for (PendingUrb& p : *urbs) {
        if (p.isOut) AdvanceOut(dev, &p);
    }
}

// Works out what the model answers for a freshly submitted URB.
void Submit(EmuUsbDevice* dev, PendingUrb* p) {
    Ft232rModel& m = *dev->model_;
    usbdevfs_urb* urb = Urb(*p);
    auto* data = p->buffer != nullptr ? p->buffer->data : nullptr;
    const double now = m.Now();
    p->submittedAt = now;
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
        const uint16_t length = static_cast<uint16_t>(data[6] | data[7] << 8);
        std::vector<uint8_t> out;
        if ((data[0] & 0x80) == 0) out.assign(data + 8, data + 8 + length);
        const EmuControlResult r = m.Control(data, out);
        if (r.stall) {
            Finish(p, -EPIPE, 0, now);
        } else if ((data[0] & 0x80) != 0) {
            // An answer may be empty (a request the chip does not answer with data).
            if (!r.data.empty()) std::memcpy(data + 8, r.data.data(), r.data.size());
            Finish(p, 0, static_cast<int>(r.data.size()), now);
        } else {
            Finish(p, 0, length, now);
        }
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK && (urb->endpoint & 0x80) == 0) {
        p->isOut = true;
        if (urb->buffer_length == 0)
            Finish(p, 0, 0, now);
        else
            AdvanceOut(dev, p);
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK) {
        p->isIn = true;
    } else {
        Finish(p, -EINVAL, 0, now);
    }
}

// The connection's next URB that may be reaped now, in submission order; the chip's IN answers
// are decided here, at the moment libusb asks.
bool TakeReady(EmuUsbDevice* dev, std::deque<PendingUrb>* urbs, const void* client, PendingUrb* out) {
    Ft232rModel& m = *dev->model_;
    AdvanceOuts(dev, urbs);
    const double now = m.Now();
    for (auto it = urbs->begin(); it != urbs->end(); ++it) {
        if (it->client != client) continue;
        if (it->isIn && !dev->gone_) {
            std::vector<uint8_t> packets;
            if (m.BulkIn(static_cast<size_t>(Urb(*it)->buffer_length), it->submittedAt, &packets)) {
                std::memcpy(it->buffer->data, packets.data(), packets.size());
                Finish(&*it, 0, static_cast<int>(packets.size()), now);
            }
        }
        if (it->readyAt >= 0 && it->readyAt <= now) {
            *out = *it;
            urbs->erase(it);
            return true;
        }
    }
    return false;
}

void FailAll(std::deque<PendingUrb>* urbs, double now) {
    for (PendingUrb& p : *urbs) Finish(&p, -ESHUTDOWN, p.isOut ? static_cast<int>(p.outDone) : 0, now);
}

gboolean HandleIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client) {
    auto* self = reinterpret_cast<EmuHandler*>(base);
    EmuUsbDevice* dev = self->device;
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const gsize size = _IOC_SIZE(request);
    GError* error = nullptr;
    UMockdevIoctlData* data = size > 0 ? umockdev_ioctl_data_resolve(arg, 0, size, &error) : nullptr;
    if (size > 0 && data == nullptr) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return TRUE;
    }
    std::lock_guard<std::mutex> lock(dev->mutex_);
    const auto complete = [&](long result, int err) {
        umockdev_ioctl_client_complete(client, result, err);
        if (data != nullptr) g_object_unref(data);
        return TRUE;
    };
    if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
        PendingUrb ready;
        if (!TakeReady(dev, self->urbs, client, &ready)) {
            if (!dev->AnyUrbDue()) dev->FillPipe();
            return complete(-1, EAGAIN);
        }
        umockdev_ioctl_data_set_ptr(data, 0, ready.urb);
        g_object_unref(ready.urb);
        if (ready.buffer != nullptr) g_object_unref(ready.buffer);
        return complete(0, 0);
    }
    if (dev->gone_) return complete(-1, ENODEV);
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: *reinterpret_cast<uint32_t*>(data->data) = kCapabilities; return complete(0, 0);
    case USBDEVFS_GETDRIVER: {
        auto* d = reinterpret_cast<usbdevfs_getdriver*>(data->data);
        if (!dev->driverAttached_) return complete(-1, ENODATA);
        std::strncpy(d->driver, kKernelDriver, sizeof d->driver - 1);
        return complete(0, 0);
    }
    case USBDEVFS_IOCTL: {
        const auto* c = reinterpret_cast<usbdevfs_ioctl*>(data->data);
        if (c->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
            if (!dev->driverAttached_) return complete(-1, ENODATA);
            dev->driverAttached_ = false;
            return complete(0, 0);
        }
        if (c->ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
            // The kernel binds its driver only to an interface nobody has claimed.
            if (dev->claimOwner_ == nullptr) dev->driverAttached_ = true;
            return complete(0, 0);
        }
        return complete(-1, ENOTTY);
    }
    case USBDEVFS_DISCONNECT_CLAIM:
    case USBDEVFS_CLAIMINTERFACE: {
        if (dev->claimOwner_ != nullptr && dev->claimOwner_ != client) return complete(-1, EBUSY);
        // With the kernel driver bound, a plain claim is refused as the kernel refuses it.
        if (request == USBDEVFS_CLAIMINTERFACE && dev->driverAttached_) return complete(-1, EBUSY);
        dev->driverAttached_ = false;
        dev->claimOwner_ = client;
        return complete(0, 0);
    }
    case USBDEVFS_RELEASEINTERFACE:
        if (dev->claimOwner_ == client) dev->claimOwner_ = nullptr;
        return complete(0, 0);
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_SETCONFIGURATION: return complete(0, 0);
    case USBDEVFS_RESET: dev->model_->UsbReset(); return complete(0, 0);
    case USBDEVFS_SUBMITURB: {
        auto* urb = reinterpret_cast<usbdevfs_urb*>(data->data);
        PendingUrb p;
        p.client = client;
        p.urb = data;
        if (urb->buffer_length > 0) {
            p.buffer = umockdev_ioctl_data_resolve(data, offsetof(usbdevfs_urb, buffer),
                                                   static_cast<gsize>(urb->buffer_length), &error);
            if (p.buffer == nullptr) {
                g_clear_error(&error);
                return complete(-1, EFAULT);
            }
        }
        Submit(dev, &p);
        if (p.readyAt >= 0) dev->DrainPipe();
        self->urbs->push_back(p);
        data = nullptr;  // kept by the pending URB
        return complete(0, 0);
    }
    case USBDEVFS_DISCARDURB: {
        const gulong address = *reinterpret_cast<const gulong*>(arg->data);
        for (PendingUrb& p : *self->urbs) {
            if (p.client == client && p.urb->client_addr == address && p.readyAt < 0) {
                if (p.isOut) AdvanceOut(dev, &p);
                if (p.readyAt >= 0) break;  // it completed meanwhile: nothing left to cancel
                Finish(&p, -ENOENT, p.isOut ? static_cast<int>(p.outDone) : 0, dev->model_->Now());
                return complete(0, 0);
            }
        }
        return complete(-1, EINVAL);
    }
    default: return complete(-1, ENOTTY);
    }
}

void ClientConnected(UMockdevIoctlBase* base, UMockdevIoctlClient* /*client*/) {
    ++reinterpret_cast<EmuHandler*>(base)->device->clients_;
}

void ClientVanished(UMockdevIoctlBase* base, UMockdevIoctlClient* client) {
    auto* self = reinterpret_cast<EmuHandler*>(base);
    EmuUsbDevice* dev = self->device;
    --dev->clients_;
    std::lock_guard<std::mutex> lock(dev->mutex_);
    // The program closed the device or ended: the kernel releases what it held.
    if (dev->claimOwner_ == client) dev->claimOwner_ = nullptr;
    for (auto it = self->urbs->begin(); it != self->urbs->end();) {
        if (it->client != client) {
            ++it;
            continue;
        }
        g_object_unref(it->urb);
        if (it->buffer != nullptr) g_object_unref(it->buffer);
        it = self->urbs->erase(it);
    }
}

void Finalize(GObject* object) {
    auto* self = reinterpret_cast<EmuHandler*>(object);
    for (PendingUrb& p : *self->urbs) {
        g_object_unref(p.urb);
        if (p.buffer != nullptr) g_object_unref(p.buffer);
    }
    delete self->urbs;
    G_OBJECT_CLASS(emu_handler_parent_class)->finalize(object);
}

}  // namespace

static void emu_handler_class_init(EmuHandlerClass* klass) {
    UMOCKDEV_IOCTL_BASE_CLASS(klass)->handle_ioctl = HandleIoctl;
    UMOCKDEV_IOCTL_BASE_CLASS(klass)->client_connected = ClientConnected;
    UMOCKDEV_IOCTL_BASE_CLASS(klass)->client_vanished = ClientVanished;
    G_OBJECT_CLASS(klass)->finalize = Finalize;
}

static void emu_handler_init(EmuHandler* self) {
    self->device = nullptr;
    self->urbs = new std::deque<PendingUrb>();
}

EmuUsbDevice::EmuUsbDevice(UMockdevTestbed* testbed, const EmuScenario& scenario)
    : model_(std::make_unique<Ft232rModel>(scenario)),
      testbed_(testbed),
      scenario_(scenario),
      address_(scenario.address) {}

EmuUsbDevice::~EmuUsbDevice() {
    if (plugged_) Unplug();
    if (pipeFd_ >= 0) close(pipeFd_);
    if (handler_ != nullptr) {
        GError* error = nullptr;
        umockdev_testbed_detach_ioctl(testbed_, DevNode().c_str(), &error);
        g_clear_error(&error);
        g_object_unref(handler_);
    }
}

std::string EmuUsbDevice::DevNode() const {
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", scenario_.bus, address_);
    return node;
}

void EmuUsbDevice::Plug() {
    const std::string node = DevNode();
    const std::string bus = std::to_string(scenario_.bus);
    const std::string name = bus + "-1";
    char busText[8];
    char devText[8];
    std::snprintf(busText, sizeof busText, "%03u", scenario_.bus);
    std::snprintf(devText, sizeof devText, "%03u", address_);
    handler_ = static_cast<EmuHandler*>(g_object_new(emu_handler_get_type(), nullptr));
    handler_->device = this;
    const std::string busnum = bus + "\n";
    const std::string devnum = std::to_string(address_) + "\n";
    // usbfs nodes are character devices of major 189, numbered (bus - 1) * 128 + address - 1.
    const std::string majorMinor = "189:" + std::to_string((scenario_.bus - 1) * 128 + address_ - 1) + "\n";
    // The node itself: the preload sends the program's opens there and its ioctls to us.
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    nodeFile_ = std::string(root) + node;
    g_free(root);
    g_mkdir_with_parents(std::filesystem::path(nodeFile_).parent_path().c_str(), 0755);
    mkfifo(nodeFile_.c_str(), 0666);
    pipeFd_ = open(nodeFile_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        FillPipe();
    }
    gchar* path =
        umockdev_testbed_add_device(testbed_, "usb", name.c_str(), nullptr,
                                    // attributes
                                    "busnum", busnum.c_str(), "devnum", devnum.c_str(), "bConfigurationValue", "1\n",
                                    "speed", "12\n", "idVendor", "0403\n", "dev", majorMinor.c_str(), nullptr,
                                    // udev properties
                                    "DEVNAME", node.c_str(), "DEVTYPE", "usb_device", "BUSNUM", busText, "DEVNUM",
                                    devText, "DRIVER", "usb", nullptr);
    syspath_ = path;
    g_free(path);
    std::vector<uint8_t> descriptors = model_->DeviceDescriptor();
    const std::vector<uint8_t> config = model_->ConfigDescriptor();
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    umockdev_testbed_set_attribute_binary(testbed_, syspath_.c_str(), "descriptors", descriptors.data(),
                                          static_cast<gint>(descriptors.size()));
    // The hub port it is plugged into, with the kernel's attribute that switches it off and on.
    const std::string hub = "usb" + bus;
    const std::string portDir = hub + "/" + bus + "-0:1.0/" + hub + "-port1";
    gchar* sys = umockdev_testbed_get_sys_dir(testbed_);
    const std::filesystem::path portPath = std::filesystem::path(sys) / "devices" / portDir;
    g_free(sys);
    std::filesystem::create_directories(portPath);
    portDisableFile_ = (portPath / "disable").string();
    if (!std::filesystem::exists(portDisableFile_)) {
        switch (scenario_.portDisable) {
        case EmuPortDisable::kWritable: std::ofstream(portDisableFile_) << "0\n"; break;
        case EmuPortDisable::kMissing: break;
        // A directory: no write gets through, whoever the tests run as.
        case EmuPortDisable::kReadOnly: std::filesystem::create_directory(portDisableFile_); break;
        }
    }
    umockdev_testbed_set_attribute_link(testbed_, syspath_.c_str(), "port", ("../" + portDir).c_str());
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, node.c_str(), UMOCKDEV_IOCTL_BASE(handler_), &error)) {
        g_printerr("emulated converter: cannot attach the usbfs handler: %s\n", error->message);
        g_clear_error(&error);
    }
    plugged_ = true;
}

void EmuUsbDevice::Unplug() {
    if (!plugged_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gone_ = true;
        FailAll(handler_->urbs, model_->Now());
        DrainPipe();
    }
    // No new open reaches the device from here on; one still under way (a program listing the
    // bus opens each device for its strings) is let finish before the device goes, as the
    // preload library ends a program whose connection breaks in the middle of a request. A
    // program that keeps the device open sees it go all the same, after a moment.
    std::filesystem::remove(nodeFile_);
    for (int waited = 0; clients_.load() > 0 && waited < kClientsLeaveMs; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    umockdev_testbed_remove_device(testbed_, syspath_.c_str());
    plugged_ = false;
}

void EmuUsbDevice::FillPipe() {
    if (pipeFd_ < 0 || pipeFull_) return;
    static const char block[4096] = {};
    while (write(pipeFd_, block, sizeof block) > 0) {
    }
    while (write(pipeFd_, block, 1) > 0) {
    }
    pipeFull_ = true;
}

void EmuUsbDevice::DrainPipe() {
    if (pipeFd_ < 0 || !pipeFull_) return;
    char buffer[4096];
    while (read(pipeFd_, buffer, sizeof buffer) > 0) {
    }
    pipeFull_ = false;
}

bool EmuUsbDevice::AnyUrbDue() {
    if (handler_ == nullptr) return false;
    AdvanceOuts(this, handler_->urbs);
    const double now = model_->Now();
    for (const PendingUrb& p : *handler_->urbs) {
        if (p.readyAt >= 0 && p.readyAt <= now) return true;
        if (p.isIn && !gone_ && model_->BulkInDue(p.submittedAt)) return true;
    }
    return false;
}

void EmuUsbDevice::WakeIfDue() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pipeFull_ && AnyUrbDue()) DrainPipe();
}
