// A host's bulk pipes to one printer on a bus: one request and its reply at
// a time, as the factory's station and a person's remote panel send them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/usb_host_end.h"

namespace board {

class HostLink {
 public:
  HostLink(std::string bus_dir, std::string device) : bus_dir_(std::move(bus_dir)), device_(std::move(device)) {}
  ~HostLink() { Close(); }
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  // Opens the device's bulk pipes, sends the request and reads one reply
  // (the pipes are closed again); false, with what went wrong in `why`
  // (when given), when the printer is not on the bus, its pipes cannot be
  // opened or it did not answer in time.
  bool Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>* reply, int write_timeout_ms,
                int reply_timeout_ms, std::string* why = nullptr);
  // From any thread: an exchange under way ends at once.
  void Close();

 private:
  // What went wrong (empty: the reply came).
  std::string Transfer(const std::vector<uint8_t>& request, std::vector<uint8_t>* reply, int write_timeout_ms,
                       int reply_timeout_ms);
  std::shared_ptr<usbcable::HostConnection> Open(int pipe, usbcable::Status* status);

  const std::string bus_dir_;
  const std::string device_;
  std::mutex mutex_;
  bool closed_ = false;
  std::shared_ptr<usbcable::HostConnection> out_;
  std::shared_ptr<usbcable::HostConnection> in_;
};

// A request of the printer's USB protocol: its head and payload.
std::vector<uint8_t> HostRequest(uint16_t command, const std::vector<uint8_t>& payload);

}  // namespace board
