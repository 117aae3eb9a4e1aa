// Port: the host channel as the folders below the host interface reach it.
// waits serve it while they wait, so that the host keeps its answers: the
// condition monitor does the serving. Notices go into the host interface's
// reply queue (firmware/hostif/mailbox).
#pragma once

#include <cstdint>

// One pass of the host channel: the condition monitor's result.
int32_t PumpHostChannel();

// The application side's pass of the mailboxes.
int32_t PollHostChannel();
// Queues a reply code for the host.
int32_t QueueReplyCode(uint16_t code);
// A new serial number into the block the host reads before each page.
void SetHostSerialNumber(const char* serial);
