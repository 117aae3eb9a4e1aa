// What the service-menu nodes are made of: writable label texts linked into
// the label array the engine walks, one handler for all items, and panel
// lines formatted from printf-style texts.
#pragma once

#include <cstdint>

#include "firmware/panel/menu.h"

constexpr uint32_t kPanelLineLength = 16;
constexpr uint32_t kMenuLabelSize = kPanelLineLength + 1;

// The labels of a node of up to N items, in initialised data so a screen
// may rewrite them.
template <uint32_t N>
struct SMenuLabels {
  char aacText[N][kMenuLabelSize];
  char* apcLabel[N + 2];

  // The label array of the first `count` texts: the null title, the texts,
  // the null end.
  char** Link(uint32_t count) {
    apcLabel[0] = nullptr;
    for (uint32_t i = 0; i < count; ++i) apcLabel[i + 1] = aacText[i];
    apcLabel[count + 1] = nullptr;
    return apcLabel;
  }
};

// The handlers of a node of N items that one handler serves, the entry
// handler first.
template <uint32_t N>
struct SMenuHandlers {
  MenuHandler apfn[N + 1];
};

template <uint32_t N>
constexpr SMenuHandlers<N> UniformHandlers(MenuHandler entry, MenuHandler item) {
  SMenuHandlers<N> handlers{};
  handlers.apfn[0] = entry;
  for (uint32_t i = 1; i <= N; ++i) handlers.apfn[i] = item;
  return handlers;
}

// Walks the node of all N labels on line 1.
template <uint32_t N>
void RunNode(SMenuLabels<N>& labels, const SMenuHandlers<N>& handlers) {
  const SMenuNode node{labels.Link(N), handlers.apfn};
  RunMenuNode(&node, 0);
}

// The text built from the format (in a buffer larger than a line, so a
// figure wider than planned cannot overrun), cut or blank-padded to 16
// characters.
void FormatPanelLine(char (&line)[kMenuLabelSize], const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same, shown on line 1.
void ShowPanelLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
