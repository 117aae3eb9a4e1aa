// The slitter sequences (model 5360): the host's slit positions turned into
// blade targets, the blade moves with their collision guard and the check
// that watches them, the right blade's sweep, the blades home, the slit
// pinch, and the second feed stepper that carries the paper through the
// slitter in step with the paper feed.
#pragma once

#include <cstdint>

#include "firmware/core/print_page_record.h"
#include "firmware/driver/print_ticks.h"
#include "firmware/sequence/finishing.h"

// The rail's width in print dots, and the farthest target a blade is sent to.
constexpr int32_t kSlitterRailDots = 1844;
constexpr int32_t kSlitterMaxTarget = 1522;

// Which slit goes to which blade (paper coordinates, 0: none).
void SplitCutPositions(int32_t* left, int32_t* right, int32_t paper_width, const SlitterCommandFromHost& command);
// The blades' targets, each from its own frame edge, with the "Side" offset.
void ComputeSlitterTargets(int32_t* left_target, int32_t* right_target, int32_t paper_width,
                           const SlitterCommandFromHost& command);
int32_t GetFirstSlitPosition(int32_t paper_width, const SlitterCommandFromHost& command);
bool NeedsLeftSlit(int32_t paper_width, const SlitterCommandFromHost& command);
bool NeedsRightSlit(int32_t paper_width, const SlitterCommandFromHost& command);
// Whether blades this close must move without their guards (they would
// touch); never while the serial number is unset.
bool SlitterGuardOffNeeded(uint32_t move_left, int32_t left_target, uint32_t move_right, int32_t right_target);

// Move flag 1 sends a blade to its target, 0 home: 0 or -1.
int32_t SeqMoveSlitters(uint32_t move_left, uint32_t move_right, int32_t left_target, int32_t right_target,
                        uint32_t mask);
// Starts both blades to the command's targets; the abort check of mask bit
// 8 sees them arrive.
void StartSlittersForCommand(int32_t paper_width, const SlitterCommandFromHost& command);
// Moves both blades there and waits; stops everything on failure.
int32_t MoveSlittersForCommand(int32_t paper_width, const SlitterCommandFromHost& command, uint32_t mask);
// The slitter abnormality check: 0 both blades done, 1 still moving, -1
// failed.
int32_t CheckSlitters();
int32_t SeqSlittersToHome(uint32_t mask);
// In 5-inch mode the blades parked at their slit position go to their real
// home.
int32_t SlittersToHomeIfFiveInch(uint32_t mask);
// The right blade out to the farthest target and home again.
int32_t SeqMoveRightSlitterToMax(uint32_t mask);
void StartRightSlitterToMax();
// Blades that failed are eased off where they stopped.
void SettleSlitters();

// The slit pinch roller to position 1 (up) or 2 (down): 0 or -1. A move
// down from up counts on "S-Pinch".
int32_t SeqMoveSlitPinch(uint32_t position, uint32_t mask);

// The second feed stepper, on the ramp the slit pinch's position (and the
// fast-ramp request) chooses.
int32_t StartSecondFeedStepper();
int32_t StopSecondFeedStepper();
// SecondFeedStepperTick (firmware/driver/print_ticks.h), after each
// paper-feed stepper pulse: the second stepper decelerates with the feed.
void SetSecondStepperFastRamp();
uint32_t GetSecondStepperRampCount();
void MarkSecondStepperRunning();
void ClearSecondStepperRunning();
