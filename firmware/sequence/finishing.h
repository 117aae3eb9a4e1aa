// Port: the finishing stage, what happens to a printed sheet on its way out,
// what the print job asks of the parts that do it. Each model's backend
// implements these (firmware/model5360: slitter, slit waste and knock;
// firmware/model5310: the cut alone), so the shared sequences call them and
// never name a slitter. Where a model has nothing to do, its answer is the
// neutral one (0, false, nothing done).
#pragma once

#include <cstdint>

#include "firmware/core/print_data_mng.h"

class CCounter;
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

// What the paper feeds and service jobs move themselves: the pinch roller
// down onto the paper (SeqHomeFinishing lifts it), the blades to their
// targets or home (in 5-inch mode only those parked at a slit), and
// whether both blades are home. 0 or -1.
int32_t SeqLowerFinishingPinch(uint32_t mask);
int32_t SeqMoveFinishingBlades(int32_t left_target, int32_t right_target, uint32_t mask);
int32_t SeqHomeFinishingBlades(uint32_t mask);
int32_t SeqHomeFinishingBladesIfFiveInch(uint32_t mask);
bool AreFinishingBladesHome();

// The slitter's alone (its backend defines them; only code under
// kHasSlitter calls them): the paper under both slitter sensors / clear of
// both, the flag set to 1 (and the jam raised) when not; the paper backed
// out of "SlitterIn"; the slitter roller's share of the re-alignment, the
// edge backed off "SlitterIn" and brought through it, then the roller backed
// by "Degrees". 0 or -1.
void CheckSlitterSensorsCovered(uint32_t* failed);
void CheckSlitterSensorsClear(uint32_t* failed);
int32_t SeqFeedBackOffSlitterIn(uint32_t mask);
int32_t SeqSkewCorrectFeed(uint32_t mask);

// A new ribbon: the finishing's waste count starts over. Before the ribbon
// is set up: the waste left in the paper path run out, 0, or -1 when some
// stayed behind.
void ResetFinishingWaste();
int32_t SeqClearFinishingWaste(uint32_t mask);

// The blades reach a sheet's slits on paper `width` dots wide (farther
// than its target limit a blade would run into its stop).
bool SlitsWithinBladeReach(int32_t width, const SlitterCommandFromHost& command);
// A blade waits at its slit (the host's print ID status reads "slitting").
bool IsFinishingBladeAtSlit();
// The host set a counter: the waste counter set to 0 empties the trim
// tray, its errors go, and a printer stopped on the full tray sets the
// ribbon up again.
void NoteCounterSetByHost(CCounter* counter, int32_t value);

// The host's slitter service: the move log written from `entries` on
// (`entry_bytes` each), the count of records returned; a blade's state as
// the host reads it (blade 0 the left; 1 home, 2 at its slit, else 3); a
// move stored for the slitter move action.
uint32_t PutSlitterMoveLog(uint8_t* entries, uint32_t entry_bytes);
uint8_t SlitterStateForHost(uint32_t blade);
void StoreSlitterMoveCommand(uint32_t blade, uint16_t target, uint8_t duty, uint8_t repeat, bool single,
                             bool log_timing);

class CAdSensor;
class CStpmtr2Ph;

// The model's own test objects of the host's mechanism tests: its
// finishing stepper (null without one), and its own A/D sensors written to
// `sensors` (the count returned; at most kModelAdSensorsMax).
constexpr uint32_t kModelAdSensorsMax = 2;
CStpmtr2Ph* FinishingStepper();
uint32_t ModelAdSensors(CAdSensor** sensors);

// The component timing's entries of the finishing's parts, from `times` on:
// the left and the right blade (home to slit, slit to home), then the pinch
// (down, up); a model without them writes nothing. Cleared once recorded.
void GetFinishingMoveTimes(uint16_t* times);
void ClearFinishingMoveTimes();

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
