// The reply builders of the application task: each writes one answer
// message into area 1 of the mailbox.
#pragma once

#include <cstdint>

constexpr uint16_t kReplyEepromMaintenanceRead = 13;
constexpr uint16_t kReplyEepromMaintenanceWrite = 14;
constexpr uint16_t kReplyEepromItem = 28;

// A builder fills the zeroed 512-byte scratch buffer and sends it.
typedef int32_t (*HostReplyBuilder)(uint8_t* scratch);
// The builder of a reply code, nullptr for a code without one.
HostReplyBuilder FindReplyBuilder(uint16_t code);
