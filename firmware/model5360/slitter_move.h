// The slitter's service jobs (model 5360): the slitter move action, which
// moves one blade as the host's command asks, repeats it for wear tests and
// keeps the last ten results, and the slit-waste clearing, which runs the
// paper path through the slitter and checks that no strip stayed behind.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

#if !MODEL_5310
// Written by the host's service job before it requests the action.
struct SlitterMoveCommand {
  uint32_t ulBlade;     // 0 the left blade, else the right
  uint16_t usTarget;    // dots
  uint8_t ucDuty;       // percent
  uint8_t ucRepeat;     // home-and-move cycles
  uint8_t ucSingle;     // 1: one move only
  uint8_t ucLogTiming;  // 1: a timing log record after a good result
};
static_assert(sizeof(SlitterMoveCommand) == 12, "the host job's layout");

struct SlitterMoveLogRecord {
  SlitterMoveCommand sCommand;
  uint32_t ulCycle;       // 1 for a single move
  uint16_t usToTarget;    // mm/s of the move out
  uint16_t usToHome;      // mm/s of the move home
  uint32_t ulMoveResult;  // {u16 counts, u8 dots, u8 0} past the target
};
static_assert(sizeof(SlitterMoveLogRecord) == 24, "the host reply's layout");

constexpr uint32_t kSlitterLogRecords = 10;

extern SlitterMoveCommand g_sSlitterMoveCommand;

// Action 0x1F: 0 or -1.
int32_t ActionSlitterMove();
// 0 or non-zero.
int32_t SeqSlitterMove(const SlitterMoveCommand& command);
uint32_t GetSlitterLogCount();
// The records in use, oldest first.
void CopySlitterLog(SlitterMoveLogRecord* destination);

// Slit-waste clearing results.
constexpr uint32_t kWasteCleared = 0;
constexpr uint32_t kWasteLeft = 1;
constexpr uint32_t kWasteClearingFailed = 2;
void ClearSlitterWaste(uint32_t mask, uint32_t* result);
#endif
