// What the head printed, as a picture: each colour plane's burnt lines put
// at the paper line and the head dots where they landed, every dot taken
// back through its plane's tone table to the density it printed, and the
// planes composed to RGB (yellow the inverted blue, magenta green, cyan
// red). Paper the colour planes did not reach stays white.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/board/head_fpga.h"
#include "protocol/usb_protocol.h"
#include "tools/photo_print/rgb_image.h"

namespace photoprint {

// The tone tables of the yellow, magenta and cyan planes: each density's dot
// value.
using ToneTables = std::array<std::array<uint16_t, kIppToneEntries>, 3>;

// A burnt line inks a band one line high from where it landed (`top`, in
// rows): calls fn(row, part) for each row the band reaches, with the part
// of the row it covers.
template <class Fn>
void ForEachRowPart(double top, Fn fn) {
  for (double row = std::floor(top); row < top + 1.0; ++row)
    fn(row, std::min(row + 1.0, top + 1.0) - std::max(row, top));
}

// The picture of `width` x `height` from (x, y) of the page, whose origin is
// where the first yellow line landed: its first dot and its paper line.
RgbImage HeadPicture(const std::vector<board::HeadFpga::BurntLine>& lines, const ToneTables& tones, uint32_t x,
                     uint32_t y, uint32_t width, uint32_t height);

}  // namespace photoprint
