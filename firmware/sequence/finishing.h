// The finishing stage: what happens to a printed sheet on its way out, and
// what the print job asks of the parts that do it. Each model's backend
// implements these (firmware/model5360: slitter, slit waste and knock;
// firmware/model5310: the cut alone), so the shared sequences call them and
// never name a slitter. Where a model has nothing to do, its answer is the
// neutral one (0, false, nothing done).
#pragma once

#include <cstdint>

struct SPrintPageRecord;

// The print status and control-part log offset of the sheet's finishing.
constexpr uint32_t kStatusSlitting = 0x6B;
constexpr uint32_t kLogSlittingMs = 19;

// The running job's page is a panorama sheet (the host print job sets it).
extern uint8_t g_ucPanoramaPage;

// The cut list's segments: the length from cut i - 1 to cut i; false past
// the end of the list or at an unreadable position. The print job's
// controller, which holds the list, defines them.
bool CutSegmentLength(uint32_t i, uint32_t count, uint32_t* length);
uint32_t CutCount();

// A host print job begins: the finishing's motors held.
void HoldFinishingForJob();
// A print begins: the finishing's motors held and its counts started over.
void StartFinishingForPrint();
// Every actuator stopped: the finishing's with them. After the head went
// home: the finishing's parts home too. 0 or -1.
void StopFinishing();
int32_t SeqHomeFinishing(uint32_t mask);
// A failed job: parts that stopped part-way are eased off.
void SettleFinishing();
// The job's finishing state forgotten once it has ended.
void EndFinishingJob();

// A sheet begins: the knock length and the panorama continuation set for it.
void StartFinishingSheet(const SPrintPageRecord& page);
// The page's finishing command applied; for the next page of a host job
// with what follows from a changed command.
void ApplyFinishingCommand(const SPrintPageRecord& page);
void PrepareFinishingForPage(const SPrintPageRecord& page);
// After a sheet and at the job's end: parts parked, knocks, and paper left
// at the exit reported. 0 or -1.
int32_t SeqFinishAfterSheet(uint32_t mask);
int32_t SeqFinishAtJobEnd(uint32_t mask);
// Paper still lies at the finishing stage's exit.
bool IsPaperAtFinishingExit();
// The waste the finishing collects is full: the job ends after this page.
bool IsFinishingWasteFull();

// The finishing's own feed motor, run with the paper feed.
void DriveSecondFeed(bool on);

// The planes of a sheet, as the finishing sees them (plane numbers, the
// overcoat last). Before a plane's pass: the parts readied for the cut the
// sheet comes to. 0 or -1.
int32_t SeqPrepareFinishingForPlane(const SPrintPageRecord& page, uint32_t plane, uint32_t paper_width, uint32_t mask);
// While a plane prints, polled: once the paper has left the finishing's
// entry its parts start towards the coming cut; `started` keeps it to once
// a pass.
void StartFinishingDuringPlane(const SPrintPageRecord& page, uint32_t plane, uint32_t paper_width, bool* started);
// After a plane's pass: 0 the parts' moves are done, 1 still moving, -1
// failed; then, when done, the parts home where the plane asks it. 0 or -1.
int32_t CheckFinishingMoves();
int32_t SeqHomeFinishingAfterPlane(uint32_t plane, uint32_t mask);
// The paper returned for the next plane covers the finishing's sensors it
// reaches: 0, or -1 with the error raised.
int32_t CheckFinishingSensorsOnReturn();
// The sheet continues a panorama: its return keeps the panel's speed.
bool IsPanoramaContinuing();

// The printed page's way out, in the page sequence's steps: the panorama
// waste cut before the sheet (with the head fans off), the sheet finished,
// and the parts parked after it. 0 or the failure.
int32_t SeqMoveFinishingForPanorama(const SPrintPageRecord& page, uint32_t mask);
int32_t SeqFinishPage(const SPrintPageRecord& page, uint32_t mask);
int32_t SeqParkFinishing(uint32_t mask);
