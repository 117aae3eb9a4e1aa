// The reply builders of the application task: each writes one answer
// message into area 1 of the mailbox.
#pragma once

#include <cstdint>

#include "firmware/hostif/mailbox.h"

// A builder fills the zeroed 512-byte scratch buffer and sends it.
typedef int32_t (*HostReplyBuilder)(uint8_t* scratch);
// The builder of a reply code, nullptr for a code without one.
HostReplyBuilder FindReplyBuilder(uint16_t code);
