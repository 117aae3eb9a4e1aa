// Tables whose rows differ by model: each row names the builds it belongs
// to (its eModels, kBothModels by default) and a build keeps its own rows,
// in table order, at compile time.
#pragma once

#include <array>
#include <cstdint>

#include "firmware/base/model.h"
#include "firmware/base/settings.h"

constexpr bool InThisBuild(ESettingModels models) { return models == kBothModels || models == kModel.eOwnRows; }

template <class Row, uint32_t N>
constexpr uint32_t RowsInThisBuild(const Row (&rows)[N]) {
  uint32_t count = 0;
  for (const Row& row : rows) count += InThisBuild(row.eModels) ? 1 : 0;
  return count;
}

// KeepRowsOfThisBuild<RowsInThisBuild(rows)>(rows): this build's rows.
template <uint32_t kCount, class Row, uint32_t N>
constexpr std::array<Row, kCount> KeepRowsOfThisBuild(const Row (&rows)[N]) {
  std::array<Row, kCount> kept{};
  uint32_t count = 0;
  for (const Row& row : rows) {
    if (InThisBuild(row.eModels) && count < kCount) kept[count++] = row;
  }
  return kept;
}
