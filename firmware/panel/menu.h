// The panel menu: a tree of static nodes walked by two small engines. A node
// is data only (labels and handlers); the handlers read the chosen item from
// the shared item number.
#pragma once

#include <cstdint>

using MenuHandler = void (*)();

struct SMenuNode {
  // Element 0 the title (null in every node here), then the 16-character item
  // labels, ended by a null element. A label's text may be rewritten at run
  // time through its own name.
  const char* const* ppcLabels;
  // Element 0 the entry handler, element i the handler of item i.
  const MenuHandler* ppfnHandlers;
};

// The current item of the open node (1-based; 0 is the title).
extern uint32_t g_ulMenuItemNo;

uint32_t GetMenuItemNo();
void SetMenuItemNo(uint32_t item);
// The default entry handler: item 1 first.
void SelectFirstMenuItem();

// Walks a null-terminated list of one-item nodes on line 0 or 1: Menu and
// Advance step through the nodes, Enter runs the item, Clear leaves.
void RunMenuList(const SMenuNode* const* list, uint32_t line);
// Walks the items of one node: Menu and Advance step through the items,
// Enter runs the item, Clear leaves.
void RunMenuNode(const SMenuNode* node, uint32_t line);
