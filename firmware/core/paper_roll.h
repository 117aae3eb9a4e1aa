// The paper roll: diameter and length of the paper wound on its core.
#pragma once

// The diameter of a full roll in mm (170.0 until start-up works it out).
extern double g_dPaperDiameterMax;

// The diameter in mm of a roll holding the length in mm, within the core's
// and the largest roll's diameters.
double CalcRollDiameter(double length);
// The diameter after the used length in mm has come off a roll of the
// diameter; the remaining percentage of a full roll through the first
// argument.
double CalcPaperRoll(double* percent, double diameter, double used);
