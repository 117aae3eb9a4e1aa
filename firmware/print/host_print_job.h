// The host print job: the action that runs while a job is open and prints
// the prepared page and every page that follows, sheet after sheet; and the
// head temperature waits on the way (the preheat before a job's first page,
// the cooling waits before a page and before the overcoat).
#pragma once

#include <cstdint>

#include "firmware/print/page_sequence.h"

struct SPrintPageRecord;

// Whether a shared ribbon panel was open when the job started, and the
// "Skipped:" count then; and the sheet whose ribbon set no page end booked
// yet: how far it got on the set, and whether it opened the set.
struct SJobContext {
  uint32_t ulPanelOpen;
  uint32_t ulSkipped;
  ESheetOnRibbon eSheetOnRibbon;
  uint32_t ulSheetOpenedSet;
};

int32_t SeqHostPrintJob(SJobContext* context, uint32_t mask);
// 0 or -1; `positioned` 1 when the paper already stands at the page start.
int32_t SeqStartHostPage(SPrintPageRecord* page, uint32_t* positioned, uint32_t mask);
int32_t SeqPositionNextPage(SPrintPageRecord* page, uint32_t mask);
void SnapshotPanelState(SJobContext* context);
// 0x6081 when a shared panel open at the job's start was lost to a ribbon
// rewind error.
void RaiseIfPanelLost(const SJobContext& context);

// Feed back 1: the paper waits clear of the head and returns afterwards.
int32_t SeqHeadPreheatStart(uint32_t feed_back, uint32_t mask);
int32_t SeqHeadCoolWait(uint32_t plane, uint32_t feed_back, uint32_t on_level, uint32_t off_level, uint32_t mask);
// `flag`: header byte 84 (1 selects the second pair of cooling levels).
int32_t WaitHeadCoolBeforePage(uint32_t flag, uint32_t mask);
int32_t WaitHeadCoolBeforeOvercoat(uint32_t print_mode, uint32_t mask);

// Moment 0 preheat, 1 before the page, 2 before the overcoat.
void LogHeadThermistors(uint32_t moment);
void HeadFansOn();
void HeadFansOff();
int32_t SeqHeadFansOff(uint32_t mask);
