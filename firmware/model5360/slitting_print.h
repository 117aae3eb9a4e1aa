// The 5360's sheet finishing: the host's slitter commands taken from the
// page, the sheet fed through the slitter segment by segment between its
// cut positions with the slitter sensors watched, each segment cut across,
// and the blades parked at the job's end.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"
#include "firmware/model5360/slitter_sequences.h"

struct SPrintPageRecord;

#if !MODEL_5310
struct SComboSlitter;

// A slitter command as the header block and the combined pages hold it:
// position A, position B (u16 each), hint (bits 0-1) and flag (bit 4),
// byte 1, byte 2, a spare byte.
struct SPackedSlitterCommand {
  uint8_t aucBytes[8];
};
SlitterCommandFromHost UnpackSlitterCommand(const SPackedSlitterCommand& packed);
SPackedSlitterCommand PackComboSlitter(const SComboSlitter& slitter);

extern SlitterCommandFromHost g_sLastSlitCommands[3];
extern uint8_t g_ucSlitCommandChanged;
// A blade left home during the job: the job's end parks the blades.
extern uint8_t g_ucSlittingDone;
// The sheet continues a panorama: its return feed keeps the panel.
extern uint8_t g_ucPanoramaContinue;

void ApplySlitterCommand(const SPrintPageRecord& page);
int32_t SeqSlitPage(uint32_t images, const SPackedSlitterCommand& command_a, const SPackedSlitterCommand& command_b,
                    const SPackedSlitterCommand& command_c, uint32_t paper_width, uint32_t mask,
                    const SPrintPageRecord& page);
int32_t SeqSlitSegment(const SPrintPageRecord& page, uint32_t length, uint32_t mask);
int32_t SeqFeedWithSlitterSensors(uint32_t base, uint32_t offset, uint32_t count_mode, uint32_t profile, uint32_t mask);
int32_t SeqFinishSlitting(uint32_t mask);
void CheckPaperAtSlitterExit(uint32_t raise);
// The page's command for the slit-waste count, also set as the waste's cut.
void PrepareSlitWasteCut(SlitterCommandFromHost* command, const SPrintPageRecord& page);
int32_t SeqResetSlitters(uint32_t mask);
void SetSlitterGuards(uint32_t on);
void RaiseSlitterErrors();
bool SlittersAtHome();
bool IsInSlitLineRange(uint32_t lines);
uint16_t MinSlitWidth(uint16_t a, uint16_t b, uint16_t c);
#endif
