// Port: what the core reads of the loaded ribbon's RF tag. The tag reader
// (firmware/mechanism/rftag_mng) answers.
#pragma once

#include <cstdint>

// The prints left on the ribbon; 0 without a tag.
uint32_t RibbonTagRemaining();
// The tone-curve number the tag holds in its block 11; 0 without a tag.
uint32_t RibbonTagToneCurve();
