// Node labels that differ by model: each label names the builds it belongs
// to and a build's node holds its own, in order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "firmware/core/model_rows.h"
#include "firmware/panel/menu_texts.h"

struct SLabelRow {
  const char* pcText;  // 16 characters
  ESettingModels eModels = kBothModels;
};

// The labels of the rows of this build, as a node's initial texts.
template <uint32_t N, size_t M>
constexpr SMenuLabels<N> LabelsOfThisBuild(const SLabelRow (&rows)[M]) {
  SMenuLabels<N> labels{};
  uint32_t item = 0;
  for (const SLabelRow& row : rows) {
    if (!InThisBuild(row.eModels) || item >= N) continue;
    for (uint32_t i = 0; i < kPanelLineLength && row.pcText[i] != '\0'; ++i) labels.aacText[item][i] = row.pcText[i];
    ++item;
  }
  return labels;
}
