// Conversions between millimetres, 300-dpi print lines and paper-feed
// stepper pulses. The case is the feed position counter's count mode, the
// stepper's micro-step scaling: case 1 is the full-step count the feed
// position keeps, case 0 half of it, cases 2 and 3 two and four times it.
#pragma once

#include <cstdint>

// Level-1 pulses per print line, from the roller's two settings.
double GetStepsPerLine();
int32_t LinesToStepsByCase(uint32_t* pulses, uint32_t lines, uint32_t count_case);
int32_t StepsToLinesByCase(uint32_t* lines, uint32_t pulses, uint32_t count_case);
uint32_t LinesToSteps(uint32_t lines);
uint32_t StepsToLines(uint32_t pulses);
uint32_t MmToLines(double mm);
double LinesToMm(int32_t lines);
// Pulses for a roller angle in hundredths of a degree.
uint32_t LengthToRollerSteps(uint32_t hundredths_of_degree);
