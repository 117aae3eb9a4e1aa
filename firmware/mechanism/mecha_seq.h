// The step machines that move the head/pinch mechanism and the cutter for
// the sequences: each starts the move, polls it to its end and stops on an
// abort. The moves run without host pumping (mask value 1 is dropped for
// their own transitions). 0, or -1 or the abort value.
#pragma once

#include <cstdint>

// To position 0 (Home) to 4.
int32_t SeqMoveHProll(uint32_t position, uint32_t mask);
// The same move while the head voltage ramps to the level for a print
// energy; ends once both are done. A failed ramp step fails the machine;
// a failure puts the head voltage back to its default.
int32_t SeqMoveHProllWithThv(uint32_t position, uint16_t energy, uint32_t mask);
// Mode 1 cuts, 2 homes; with `end_drive` 1 the carriage is then pushed on
// into its side. A traverse that timed out becomes a cut jam, after which
// the carriage is homed and the machine fails.
int32_t SeqCutterCut(uint32_t mode, uint32_t end_drive, uint32_t mask);
// Drives the carriage on for a set time in the direction it arrived in.
int32_t SeqCutterEndDrive(uint32_t mask);
