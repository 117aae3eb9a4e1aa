// The host request executor on the application task: the request handlers
// the host channel dispatches to, and the jobs of the request bits.
#pragma once

#include <cstdint>

// A handler gets the receive record's length field; the payload starts 4
// bytes further on.
typedef int32_t (*HostRequestHandler)(uint16_t* request);
// The handler of a mailbox request code, nullptr for a code without one.
HostRequestHandler FindRequestHandler(uint16_t code);

// Runs the job of the first pending host request bit.
int32_t RunHostRequest();

// Set when the coming Print Command must not receive page data; cleared by
// the USB task's response to it.
extern uint32_t g_ulSkipPageData;

// Request records that other subsystems read. The update record keeps the
// announced image length as a u32 at byte offset 8; the media-size list's
// first byte is the width class (0 while no media is known).
constexpr uint32_t kUpdateRequestRecordBytes = 12;
constexpr uint32_t kSizeListRecordBytes = 124;
uint8_t* GetUpdateRequestRecord();
uint8_t* GetSizeListRecord();
