// Colour worlds between two matrix-shaper profiles, computed as Little CMS
// computes them in floating point and rounded once. Little CMS's own 8-bit
// shortcut for such pairs works in 1.14 fixed point, which loses up to two
// steps where an output curve is steep (near black of a gamma curve).
#pragma once

#include <lcms2.h>

namespace colormatch {

// A new Little CMS context (the caller deletes it) whose 8-bit RGB transforms
// of curves, matrices and curves go through tables of the pipeline Little
// CMS built: the input curves and the matrices as exact sums per input
// level, the output curves as the levels where each output step begins.
// Other transforms are Little CMS's own.
cmsContext CreateExactMatrixShaperContext();

// Whether the transform went through those tables.
bool IsExactMatrixShaper(cmsHTRANSFORM transform);

}  // namespace colormatch
