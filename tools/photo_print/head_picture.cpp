#include "tools/photo_print/head_picture.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace photoprint {
namespace {

constexpr uint32_t kColourPlanes = 3;

// For every dot value, the density whose tone lies nearest; densities that
// share a tone give their mean.
std::vector<uint8_t> InverseTone(const std::array<uint16_t, kIppToneEntries>& tone) {
  std::map<uint16_t, std::pair<uint32_t, uint32_t>> densities;  // tone -> sum, count
  for (uint32_t d = 0; d < tone.size(); ++d) {
    auto& entry = densities[tone[d]];
    entry.first += d;
    ++entry.second;
  }
  std::vector<uint8_t> inverse(65536);
  auto above = densities.begin();
  for (uint32_t value = 0; value < inverse.size(); ++value) {
    while (above != densities.end() && above->first < value) ++above;
    auto nearest = above;
    if (above == densities.end() ||
        (above != densities.begin() && value - std::prev(above)->first < above->first - value)) {
      nearest = std::prev(above);
    }
    inverse[value] =
        static_cast<uint8_t>((nearest->second.first + nearest->second.second / 2) / nearest->second.second);
  }
  return inverse;
}

}  // namespace

RgbImage HeadPicture(const std::vector<board::HeadFpga::BurntLine>& lines, const ToneTables& tones, uint32_t x,
                     uint32_t y, uint32_t width, uint32_t height) {
  RgbImage picture(width, height);
  const auto first = std::find_if(lines.begin(), lines.end(), [](const auto& line) { return line.plane == 0; });
  const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const auto& line) { return line.plane == 0; });
  if (first == lines.end()) return picture;
  // The page's lines follow each other on the paper the way the yellow
  // plane's went.
  const double direction = last->paper_lines < first->paper_lines ? -1.0 : 1.0;
  std::array<std::vector<uint8_t>, kColourPlanes> density;
  for (uint32_t plane = 0; plane < kColourPlanes; ++plane) density[plane] = InverseTone(tones[plane]);

  // Each line inks a band one line high from where it landed; a row of the
  // picture takes each band by the part of it that the row covers.
  std::array<std::vector<float>, kColourPlanes> ink;
  for (auto& plane : ink) plane.assign(size_t{width} * height, 0.0f);
  for (const auto& line : lines) {
    if (line.plane >= kColourPlanes) continue;
    const double top = (line.paper_lines - first->paper_lines) * direction - y;
    const uint32_t burnt = std::min<uint32_t>(line.width, board::HeadFpga::kDots);
    ForEachRowPart(top, [&](double row, double part) {
      if (row < 0 || row >= height) return;
      const float share = static_cast<float>(part);
      float* out = &ink[line.plane][static_cast<size_t>(row) * width];
      for (uint32_t i = 0; i < burnt; ++i) {
        const long column = long{line.side_offset} + i - first->side_offset - x;
        if (column >= 0 && column < long{width}) out[column] += share * density[line.plane][line.words[i]];
      }
    });
  }
  for (uint32_t plane = 0; plane < kColourPlanes; ++plane) {
    const uint32_t channel = kColourPlanes - 1 - plane;
    for (size_t i = 0; i < ink[plane].size(); ++i) {
      picture.rgb[i * 3 + channel] = static_cast<uint8_t>(255 - std::min(255L, std::lround(ink[plane][i])));
    }
  }
  return picture;
}

}  // namespace photoprint
