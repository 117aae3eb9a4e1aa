// The host's side: the SDK's command layer (its command senders and reply
// readers) with the image-processing library, over the USB access library,
// on the first printer of the bus. Every wait polls the printer with Get
// Status and gives up once `give_up` holds.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "host/sdk/library_bindings.h"
#include "host/sdk/pipe_transport.h"
#include "tools/photo_print/head_picture.h"
#include "tools/photo_print/rgb_image.h"

namespace photoprint {

using GiveUp = std::function<bool()>;

class HostClient {
 public:
  HostClient() = default;
  ~HostClient();
  HostClient(const HostClient&) = delete;
  HostClient& operator=(const HostClient&) = delete;

  // Loads the libraries and opens the printer once it is on the bus.
  bool Open(const GiveUp& give_up, std::string* error);
  // Until the printer reads ready (status 0x00).
  bool AwaitReady(const GiveUp& give_up, std::string* error);

  // A page of the full width in three steps: the cut list, the
  // image-processing block and the Print Command for its lines; the page
  // data made of its image (full width, those lines); the page data sent
  // (SendPagePromptly, print_run.h, takes all three).
  bool StartPage(uint16_t lines, std::string* error);
  bool MakePageData(const RgbImage& page, std::string* error);
  bool SendPageData(std::string* error);
  // The pages from now on slit lengthwise at that many dots across (model
  // 5360; 0: not slit).
  void SetSlit(uint16_t dots) { page_.slit.position1 = dots; }
  // Until the page's print ID is finished and the printer ready again.
  bool AwaitPrinted(const GiveUp& give_up, std::string* error);

  // Of the latest page: its data and the tone tables of the block the
  // printer sent for it.
  size_t PageDataBytes() const { return data_bytes_; }
  ToneTables PageToneTables() const;

 private:
  // The status code of Get Status; false when the exchange failed. An
  // error the printer reports goes to `error_group`.
  bool Status(uint8_t* code, uint8_t* error_group, SdkResultCode* rc);

  sdk::UsbLibraryBinding usb_;
  sdk::ImageProcBinding image_proc_;
  int slot_ = -1;
  sdk::PipeHandles pipes_;
  sdk::CommandSender sender_{pipes_, usb_};
  sdk::ReplyReceiver receiver_{pipes_, usb_};
  sdk::PageSettings page_;
  uint8_t block_[kIppBlockBytesWithPlaneTables] = {};
  PrintCommandParams params_ = {};
  // The page data, kept for the next page: the image-processing library
  // writes every byte of it. Its memory is mapped on a thread of its own
  // while the printer sends the page's block.
  struct PageBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t room = 0;
  };
  static PageBuffer MappedBuffer(size_t room);
  PageBuffer data_;
  std::future<PageBuffer> mapping_;
  size_t data_bytes_ = 0;
};

}  // namespace photoprint
