/*
 * Walks the panel menu from key presses, on behalf of the node tables defined elsewhere.
 * RunMenuList and RunMenuNode share one cycle: draw the current label, wait for a key, then step,
 * run a handler or leave. The position of each open walk is kept on the stack in SOpenNode, while
 * g_ulMenuItemNo carries the item number to and from the handlers. A handler may therefore open
 * another node, which reuses that shared number without losing the outer walk's place.
 */
#include "firmware/panel/menu.h"

#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/quit_main_loop.h"
#include "platform/kernel/crt.h"

FW_RAM uint32_t g_ulMenuItemNo;

uint32_t GetMenuItemNo() { return g_ulMenuItemNo; }

void SetMenuItemNo(uint32_t item) { g_ulMenuItemNo = item; }

void SelectFirstMenuItem() { g_ulMenuItemNo = 1; }

namespace {

constexpr uint16_t kLineLength = 16;

uint32_t ItemCount(const SMenuNode* node) {
  // Counting starts at element 1, since element 0, the title, may itself be null: {null, On, Off,
  // null} gives 2.
  uint32_t count = 0;
  while (node->ppcLabels[count + 1] != nullptr) ++count;
  return count;
}

// Waits in 1 ms rounds, so a soft reset is seen between the waits.
uint32_t WaitMenuKey() {
  uint32_t key = 0;
  while (g_cKeyMng.WaitKey(1, &key) == 0 && !g_ulQuitMainLoop) {
  }
  return key;
}

uint32_t NextItem(uint32_t item, uint32_t count) { return item >= count ? 1 : item + 1; }

uint32_t PreviousItem(uint32_t item, uint32_t count) { return item <= 1 ? count : item - 1; }

// One node open on the walk: its items and the item shown.
struct SOpenNode {
  const SMenuNode* pNode;
  uint32_t ulCount;
  uint32_t ulItem;

  // Without a title the entry handler runs at once and must set the shared item number, because
  // that number becomes the starting item. With a title the walk starts at 0.
  void Load(const SMenuNode* node) {
    pNode = node;
    ulCount = ItemCount(node);
    if (node->ppcLabels[0] == nullptr) {
      node->ppfnHandlers[0]();
      ulItem = g_ulMenuItemNo;
    } else {
      ulItem = 0;
    }
  }

  void Enter() {
    // The handler reads its item from the shared number, which a node opened earlier may have
    // changed, so it is written again before each call.
    g_ulMenuItemNo = ulItem;
    if (ulCount == 0) {
      pNode->ppfnHandlers[0]();
    } else if (ulItem == 0) {
      pNode->ppfnHandlers[0]();
      ulItem = g_ulMenuItemNo;
    } else {
      pNode->ppfnHandlers[ulItem]();
    }
  }

  // False when Clear leaves the node.
  bool Clear() {
    if (ulItem != 0 && pNode->ppcLabels[0] != nullptr) {
      ulItem = 0;
      return true;
    }
    return false;
  }

  // Tested before every redraw, so that nested walks unwind one after another once a handler
  // returns.
  bool Stopped() const { return g_ulMenuExitReq != 0 || g_ulQuitMainLoop != 0; }

  void Show(uint32_t line) const {
    g_cLcd.WriteText(pNode->ppcLabels[ulItem], static_cast<uint16_t>(line == 0 ? 0 : kLineLength), kLineLength);
  }
};

}  // namespace

void RunMenuList(const SMenuNode* const* list, uint32_t line) {
  // The list must hold at least one node: the first is loaded before any test.
  uint32_t count = 0;
  while (list[count] != nullptr) ++count;
  uint32_t index = 0;
  SOpenNode open{};
  open.Load(list[index]);
  for (;;) {
    if (open.Stopped()) return;
    open.Show(line);
    switch (WaitMenuKey()) {
      case kKeyMenu:
        index = index + 1 >= count ? 0 : index + 1;
        open.Load(list[index]);
        break;
      case kKeyAdvance:
        index = index == 0 ? count - 1 : index - 1;
        open.Load(list[index]);
        break;
      case kKeyEnter: open.Enter(); break;
      case kKeyClear:
        if (!open.Clear()) return;
        break;
      case kKeyPlus:
        if (open.ulItem != 0) open.ulItem = NextItem(open.ulItem, open.ulCount);
        break;
      case kKeyMinus:
        if (open.ulItem != 0) open.ulItem = PreviousItem(open.ulItem, open.ulCount);
        break;
      default: break;
    }
  }
}

void RunMenuNode(const SMenuNode* node, uint32_t line) {
  SOpenNode open{};
  open.Load(node);
  for (;;) {
    if (open.Stopped()) return;
    open.Show(line);
    switch (WaitMenuKey()) {
      case kKeyMenu:
        if (open.ulItem != 0) open.ulItem = NextItem(open.ulItem, open.ulCount);
        break;
      case kKeyAdvance:
        if (open.ulItem != 0) open.ulItem = PreviousItem(open.ulItem, open.ulCount);
        break;
      case kKeyEnter: open.Enter(); break;
      case kKeyClear:
        if (!open.Clear()) return;
        break;
      default: break;
    }
  }
}
