/*
 * Turns usbfs ioctls on emulated device nodes into driver requests on virtual devices. plug()
 * builds a device, describes it to umockdev and stores it; umockdev then calls onIoctl(), which
 * takes mutex_, finds the device by its node and lets handle() answer. A submitted URB goes
 * through submit() and transfer() to the device's driver at once, and waits in completed_ under
 * its client until that client reaps it. The mutex guards devices_, the claims and completed_
 * against requests that arrive while the test plugs or unplugs. unplug() only marks an entry as
 * gone, so indexes and bus addresses stay valid.
 */
#include "tests/usb/dravik_testbed.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/clock.h"
#include "protocol/driver_codes.h"
#include "protocol/usb_requests.h"
#include "sim/dravik_firmware.h"

namespace korax::testing {
namespace {

// libusb reads these flags to decide how to split a large bulk transfer; with scatter-gather
// offered it can send the whole transfer as one URB.
constexpr std::uint32_t kUsbfsCapabilities =
    USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
    USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

// Two lower-case digits per byte with no separator, so 0x12 0x01 becomes "1201", the form umockdev
// takes for a binary attribute. The third char of pair holds snprintf's terminator.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (const std::uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

// USB words are little-endian whatever the host's byte order: 0x8613 is stored as 13 86.
void storeWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t word(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// A control URB's setup packet as the USB driver's requests.
platform::DriverResult controlTransfer(platform::Endpoint& driver, std::uint8_t* setup,
                                       std::uint8_t* data) {
  // The setup packet is 8 bytes: type, request, then value, index and length as words at offsets
  // 2, 4 and 6. In the type byte, bit 7 is the direction, bits 5 and 6 the kind of request and the
  // low five bits the recipient.
  const std::uint8_t type = setup[0];
  const std::uint8_t request = setup[1];
  const std::uint16_t value = word(setup + 2);
  const std::uint16_t length = word(setup + 6);
  const bool toHost = (type & 0x80) != 0;
  if (((type >> 5) & 3) != kVendorRequestType)
    return platform::driverFailure(platform::kErrorGenFailure);  // no standard request expected
  // A one-byte write to the CPU control register has its own driver request, which carries the
  // byte inside the block and has no data buffer. The length test also ensures that data[0]
  // belongs to the transfer.
  if (request == kRequestFirmwareLoad && !toHost && value == kCpuControlRegister && length == 1) {
    SingleByteRequestBlock block{};
    block.request = request;
    std::memcpy(block.value, setup + 2, 2);
    std::memcpy(block.index, setup + 4, 2);
    std::memcpy(block.length, setup + 6, 2);
    block.data = data[0];
    return driver.control(kUsbSingleByteRequest, &block, sizeof block, nullptr, 0);
  }
  // Any other loader write is a download, whose input is just the two address bytes, taken from
  // the setup packet in wire order. Loader reads match neither branch and go on as ordinary vendor
  // requests.
  if (request == kRequestFirmwareLoad && !toHost)
    return driver.control(kUsbDownload, setup + 2, 2, data, length);
  VendorRequestBlock block{};
  block.direction = toHost ? 1 : 0;
  block.requestType = kVendorRequestType;
  block.recipient = type & 0x1F;
  block.request = request;
  std::memcpy(block.value, setup + 2, 2);
  std::memcpy(block.index, setup + 4, 2);
  return driver.control(kUsbVendorRequest, &block, sizeof block, data, length);
}

}  // namespace

void runUnderUmockdev(int argc, char** argv) {
  const char* preload = std::getenv("LD_PRELOAD");
  // This test ends the recursion: the program started by the wrapper has the library in LD_PRELOAD
  // and returns here at once.
  if (preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr) return;
  // AddressSanitizer wants to be first among the libraries; the preload library comes first here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set are kept and the new one is appended after a colon: "detect_leaks=0"
  // becomes "detect_leaks=0:verify_asan_link_order=0".
  const std::string options = std::string(asan != nullptr ? asan : "") +
                              (asan != nullptr ? ":" : "") + "verify_asan_link_order=0";
  setenv("ASAN_OPTIONS", options.c_str(), 1);
  // The wrapper's arguments are its own name, then this program's whole argv including argv[0],
  // then the null pointer that execvp needs as an end mark.
  std::vector<char*> arguments{const_cast<char*>("umockdev-wrapper")};
  arguments.insert(arguments.end(), argv, argv + argc);
  arguments.push_back(nullptr);
  execvp("umockdev-wrapper", arguments.data());
  // execvp returns only on failure, so reaching this line means that the wrapper could not be
  // started.
  std::perror("umockdev-wrapper (Debian: umockdev)");
  std::exit(1);
}

DravikTestbed::DravikTestbed()
    : testbed_(umockdev_testbed_new()), handler_(umockdev_ioctl_base_new()) {
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(onIoctl), this);
}

DravikTestbed::~DravikTestbed() {
  g_object_unref(testbed_);
  g_object_unref(handler_);
  // Each URB not yet reaped still holds the reference that submit() left in the queue, and each
  // claim the one taken in claim().
  for (auto& [client, urbs] : completed_)
    for (UMockdevIoctlData* urb : urbs) g_object_unref(urb);
  for (auto& device : devices_)
    if (device->holder != nullptr) g_object_unref(device->holder);
}

std::size_t DravikTestbed::plug(const Plugged& plugged) {
  auto device = std::make_unique<Device>();
  // Works on a copy of the caller's options, because the kind and the request time are forced
  // whatever the test asked for.
  sim::VirtualDeviceOptions options = plugged.options;
  options.kind = sim::DeviceKind::kDravik;
  options.usbRequestMicroseconds = 0;  // the emulated bus has latency of its own
  device->device =
      std::make_unique<sim::VirtualDevice>(options, std::make_shared<platform::RealClock>());
  std::uint32_t error = 0;
  device->driver = device->device->provider()->open(
      R"(\\.\KORAXU)" + std::to_string(options.deviceNumber), error);
  if (!device->driver) throw std::runtime_error("the virtual Dravik has no USB driver");

  // Addresses start at 2, after the root hub's usual 1. The first device gets
  // /dev/bus/usb/001/002, and no address is given twice because devices_ does not shrink.
  const int address = static_cast<int>(devices_.size()) + 2;
  char node[64];
  std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", address);
  device->node = node;
  const std::string name = "1-" + std::to_string(plugged.port);
  device->syspath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + name;

  auto descriptor = device->device->firmware()->deviceDescriptor();
  // Bytes 10 and 11 of a device descriptor are the product id; only the descriptor shown on the
  // bus changes, not the firmware's.
  if (plugged.product != 0) storeWord(descriptor.data() + 10, plugged.product);
  std::vector<std::uint8_t> descriptors(descriptor.begin(), descriptor.end());
  const auto configuration = sim::DravikFirmware::configurationDescriptor();
  descriptors.insert(descriptors.end(), configuration.begin(), configuration.end());

  GError* failure = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, node, handler_, &failure))
    throw std::runtime_error(std::string("umockdev: ") + failure->message);
  // umockdev's text format: P is the path without "/sys" (hence substr(4)), N the node, E a udev
  // property, A a sysfs attribute and H a binary one in hex. node + 17 skips "/dev/bus/usb/001/"
  // and leaves the three-digit address, such as "002". The doubled backslash puts an escaped
  // newline into the attribute's value, while the plain one ends the record's line.
  const std::string record = "P: " + device->syspath.substr(4) + "\nN: bus/usb/001/" + (node + 17) +
                             "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
                             "E: BUSNUM=001\nE: DEVNUM=" +
                             (node + 17) + "\nE: DEVNAME=" + node +
                             "\nA: busnum=1\\n\nA: devnum=" + std::to_string(address) +
                             "\\n\nA: speed=480\\n\nA: bConfigurationValue=1\\n\n"
                             "H: descriptors=" +
                             hex(descriptors) + "\n";
  {
    // The device is stored before umockdev announces it, so that a program which opens the node at
    // once finds it in deviceAt().
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
  }
  if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &failure))
    throw std::runtime_error(std::string("umockdev: ") + failure->message);
  return devices_.size() - 1;
}

void DravikTestbed::unplug(std::size_t index) {
  std::string syspath;
  {
    // The flag is set first, so requests already fail while the removal is being announced. The
    // path is copied so that mutex_ is free during the umockdev calls; a second unplug does
    // nothing.
    std::lock_guard lock(mutex_);
    if (devices_[index]->gone) return;
    devices_[index]->gone = true;
    syspath = devices_[index]->syspath;
  }
  // The event goes out while the device's sysfs directory still exists; removing the directory
  // comes after it.
  umockdev_testbed_uevent(testbed_, syspath.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, syspath.c_str());
}

DravikTestbed::Device* DravikTestbed::deviceAt(const char* node) {
  for (auto& device : devices_)
    if (device->node == node) return device.get();
  return nullptr;
}

gboolean DravikTestbed::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  auto* testbed = static_cast<DravikTestbed*>(self);
  std::lock_guard lock(testbed->mutex_);
  Device* device = testbed->deviceAt(umockdev_ioctl_client_get_devnode(client));
  // FALSE tells umockdev that the request was not handled here; after TRUE, handle() must have
  // completed it, which it does once on every path.
  if (device == nullptr) return FALSE;
  testbed->handle(*device, client);
  return TRUE;
}

void DravikTestbed::handle(Device& device, UMockdevIoctlClient* client) {
  UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
  const gulong request = umockdev_ioctl_client_get_request(client);
  if (device.gone) return umockdev_ioctl_client_complete(client, -1, ENODEV);
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      // The ioctl's argument is a pointer in the client's process; resolving it gives a local view
      // of the memory it points to.
      UMockdevIoctlData* caps =
          umockdev_ioctl_data_resolve(argument, 0, sizeof(std::uint32_t), nullptr);
      std::memcpy(caps->data, &kUsbfsCapabilities, sizeof kUsbfsCapabilities);
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(caps);
      return;
    }
    case USBDEVFS_GETDRIVER:  // no kernel driver on the interface, none to disconnect
    case USBDEVFS_IOCTL:
      return umockdev_ioctl_client_complete(client, -1, ENODATA);
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
      const int error = claim(device, client, request == USBDEVFS_RELEASEINTERFACE);
      return umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
    }
    // On success the URB's reference passes to completed_ and is dropped when it is reaped; on an
    // error it was not queued, so it is released here.
    case USBDEVFS_SUBMITURB: {
      UMockdevIoctlData* urb =
          umockdev_ioctl_data_resolve(argument, 0, sizeof(usbdevfs_urb), nullptr);
      const int error = submit(device, client, urb);
      if (error != 0) g_object_unref(urb);
      return umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
      // Queues are kept per client, so one open file cannot reap another's URBs, and they come
      // back in the order of submission. An empty queue gives EAGAIN even for the blocking
      // request, as nothing is ever still in progress.
      auto& queue = completed_[client];
      if (queue.empty()) return umockdev_ioctl_client_complete(client, -1, EAGAIN);
      UMockdevIoctlData* urb = queue.front();
      queue.pop_front();
      UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(argument, 0, sizeof(void*), nullptr);
      // Hands back the address of the client's own URB, by which libusb recognises the transfer it
      // submitted.
      umockdev_ioctl_data_set_ptr(pointer, 0, urb);
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(pointer);
      g_object_unref(urb);
      return;
    }
    case USBDEVFS_DISCARDURB:  // every URB is complete by the time it could be discarded
      return umockdev_ioctl_client_complete(client, -1, EINVAL);
    default:
      return umockdev_ioctl_client_complete(client, -1, ENOTTY);
  }
}

// Runs the URB on the virtual device; 0 (the URB is then waiting to be reaped) or an errno.
int DravikTestbed::submit(Device& device, UMockdevIoctlClient* client, UMockdevIoctlData* urbData) {
  auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
  // A negative length would turn into a huge size in the cast to gsize below.
  if (urb->buffer_length < 0) return EINVAL;
  UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
      urbData, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(urb->buffer_length), nullptr);
  const std::optional<platform::DriverResult> result =
      transfer(device, client, *urb, static_cast<std::uint8_t*>(buffer->data));
  g_object_unref(buffer);
  if (!result) return EINVAL;
  // There are two kinds of failure: a refused URB fails the ioctl and is not queued, while one the
  // device rejects is submitted successfully and carries -EPIPE in its status when reaped.
  urb->actual_length = static_cast<int>(result->bytes);
  urb->status = result->ok ? 0 : -EPIPE;  // the device stalled the request
  completed_[client].push_back(urbData);
  return 0;
}

// The URB's transfer on the virtual device; nullopt when usbfs would refuse the URB.
std::optional<platform::DriverResult> DravikTestbed::transfer(Device& device,
                                                              UMockdevIoctlClient* client,
                                                              const usbdevfs_urb& urb,
                                                              std::uint8_t* bytes) {
  if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
    // The buffer of a control URB starts with the 8-byte setup packet and the data follows it. No
    // claim is needed on this path, unlike for bulk.
    if (urb.buffer_length < 8) return std::nullopt;
    return controlTransfer(*device.driver, bytes, bytes + 8);
  }
  if (urb.type != USBDEVFS_URB_TYPE_BULK) return std::nullopt;
  const auto& pipes = sim::DravikFirmware::kPipeEndpoints;
  const auto* found = std::find(pipes.begin(), pipes.end(), urb.endpoint);
  // usbfs takes bulk URBs only on an interface this file has claimed.
  if (found == pipes.end() || device.holder != client) return std::nullopt;
  // The driver addresses a pipe by its position in the endpoint table, so the third endpoint
  // listed is pipe 2. Bit 7 of the endpoint address marks a read.
  const auto pipe = static_cast<std::uint32_t>(found - pipes.begin());
  const std::uint32_t code = (urb.endpoint & 0x80) != 0 ? kUsbBulkRead : kUsbBulkWrite;
  return device.driver->control(code, &pipe, sizeof pipe, bytes,
                                static_cast<std::uint32_t>(urb.buffer_length));
}

int DravikTestbed::claim(Device& device, UMockdevIoctlClient* client, bool release) {
  if (release) {
    if (device.holder != client) return EINVAL;
    g_object_unref(device.holder);
    device.holder = nullptr;
    return 0;
  }
  // A holder whose connection has closed without a release gives way to the new client; only one
  // still connected causes EBUSY.
  if (device.holder != nullptr && device.holder != client &&
      umockdev_ioctl_client_get_connected(device.holder))
    return EBUSY;
  // Claiming again by the same client succeeds without a second reference, so one release is
  // enough. The reference keeps the holder object alive, so the pointer comparisons and the
  // connection test stay valid.
  if (device.holder != client) {
    if (device.holder != nullptr) g_object_unref(device.holder);
    device.holder = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
  }
  return 0;
}

}  // namespace korax::testing
