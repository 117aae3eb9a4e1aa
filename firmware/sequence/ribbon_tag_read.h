// The ribbon tag read with ribbon moves: the tag sits on the ribbon and may
// stand outside the reader's field, so while no tag answers or a read fails
// the ribbon is moved by a cycle of small distances between attempts, and
// at the end rolled back by what it went forwards.
#pragma once

#include <cstdint>

struct TagReadState {
  uint32_t ulAttempts;       // ribbon moves made so far
  int32_t lNetMoved;         // encoder counts forwards less those backwards
  uint32_t ulDistanceState;  // 0, 1 or 2: the place in the distance cycle
  int32_t lStepDistance;     // the next move in encoder counts, negative backwards
  uint32_t ulDriveMode;      // 65 forwards, 81 backwards
  uint32_t ulAttemptLimit;
};
extern TagReadState g_sTagReadState;

// 0 when the tag was read (the "No Ribbon" group cleared, the tag written
// back), -1 otherwise.
int32_t ReadRibbonTag();
// The same on a ribbon that stalled winding on (at its end, or loose):
// rolled back first by as much as the read may wind it on, which turns the
// supply core with the tag on it and uses no ribbon.
int32_t ReadStalledRibbonTag();
// 0 read, 1 moved (try again), -1 failed, -2 the move failed.
int32_t TagReadAttempt(uint32_t mask);
// 0 read, 1 not read (move and try again), -1 failed with an error of the
// ribbon load set.
int32_t TryReadTag();
// Prepares the next move: the encoder cleared and started, its mode and
// target.
void SetupTagMove();
int32_t MoveRibbonForTag(uint32_t mask);
int32_t RestoreRibbonAfterTagRead(uint32_t mask);
