// The action bodies of the print sequences, run by the state machine's
// action table, and the frame they share. Each clears its own action bit
// and returns 0 or negative.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

int32_t ActionRibbonInitial();
int32_t ActionPaperReload();
int32_t ActionPaperEject();
int32_t ActionPaperLoad();
int32_t ActionPaperPrecut();
int32_t ActionPaperRollback();
// 0 when the first page of a job was prepared.
int32_t ActionPrint();
int32_t ActionHostPrintJob();
int32_t ActionAutoRewind();
// The slitter's (firmware/model5360/slitter_move.cpp).
int32_t ActionSlitterMove();

// Stops every motor, heater and head output; 0.
int32_t StopAllActuators();
// StopAllActuators, then the head/pinch mechanism home (and, on the model
// 5360, the slit pinch up): 0 or the failing move's result.
int32_t StopAllAndHome();

// What an action body is: its action, the printer status code it runs
// under, its panel line (null: none), its sequence with the abort mask, and
// its own clean-up after a failure (null: none). The print action leaves
// paper and ribbon ready after success: it stops everything only on failure.
struct SActionFrame {
  uint32_t ulAction;
  uint32_t ulStatusCode;
  const char* pcPanelLine;
  int32_t (*pfnSequence)(uint32_t mask);
  uint32_t ulAbortMask;
  void (*pfnCleanup)();
  bool bStopAllOnlyOnFailure;
};

// Status code and panel line, the sequence, the stop-all, on failure
// StopAllAndHome and the clean-up, the action bit cleared: the sequence's
// result.
int32_t RunActionFrame(const SActionFrame& frame);
