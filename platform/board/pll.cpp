/*
 * Keeps a PLL controller's registers and plays out its GO operation. A write passes the lock and
 * read-only checks and is merged into a full word, then either starts a GO or is stored, with a
 * changed divider also flagged in DCHANGE. A GO sets the busy bit in PLLSTAT and schedules an
 * event on the CPU that clears that bit and the change flags together.
 */
#include "platform/board/pll.h"

#include "platform/board/syscfg.h"

namespace board {
namespace {

constexpr vcpu::Nanos kGoTime = vcpu::kMicro;

// Divider registers whose change a GO operation applies: PLLDIV1-3 flag
// DCHANGE bits 0-2, PLLDIV4-7 bits 3-6.
int DividerChangeBit(uint32_t reg) {
  // Offsets must be word aligned. 0x11C gives (0x11C - 0x118) / 4 = bit 1, and 0x160 gives bit 3.
  if (reg >= 0x118 && reg <= 0x120) return static_cast<int>((reg - 0x118) / 4);
  if (reg >= 0x160 && reg <= 0x16C) return static_cast<int>(3 + (reg - 0x160) / 4);
  return -1;
}

// Guards bus writes alone: the GO operation still updates PLLSTAT and DCHANGE through Store, which
// skips this check.
bool ReadOnly(uint32_t reg) {
  return reg == 0x000 || reg == 0x0E4 || reg == Pll::kPllStat || reg == Pll::kDChange || reg == 0x14C || reg == 0x150;
}

}  // namespace

Pll::Pll(vcpu::Cpu& cpu, const Syscfg& syscfg, int lock_register, uint32_t lock_bit)
    : RegisterBlock({
          {0x000, 0x44813C00},     // REVID
          {0x0E4, 0x00000001},     // RSTYPE: power-on reset
          {kPllCtl, 0x00000001},   // PLL enabled
          {0x110, 0x00000018},     // PLLM: x25
          {0x114, 0x00008000},     // PREDIV
          {0x118, 0x00008000},     // PLLDIV1
          {0x11C, 0x00008001},     // PLLDIV2
          {0x120, 0x00008002},     // PLLDIV3
          {0x124, 0x00008000},     // OSCDIV
          {0x128, 0x00008001},     // POSTDIV
          {kPllStat, 0x00000004},  // stable
          {0x148, 0x00000003},     // CKEN
          {0x14C, 0x00000003},     // CKSTAT
          {0x150, 0x00000007},     // SYSTAT
          {0x160, 0x00008003},     // PLLDIV4
          {0x164, 0x00008002},     // PLLDIV5
          {0x168, 0x00008000},     // PLLDIV6
          {0x16C, 0x00008005},     // PLLDIV7
      }),
      cpu_(cpu),
      syscfg_(syscfg),
      lock_register_(lock_register),
      lock_bit_(lock_bit) {}

void Pll::Reset() {
  RegisterBlock::Reset();
  go_operations_ = 0;
}

bool Pll::Locked() const { return syscfg_.CfgChip(lock_register_) & lock_bit_; }

void Pll::Write(uint32_t offset, uint32_t value, unsigned width) {
  const uint32_t reg = offset & ~3u;
  if (Locked() || ReadOnly(reg)) return;
  const uint32_t merged = Merge(Value(reg), offset, value, width);
  if (reg == kPllCmd) {
    // A GO given while one is running is dropped and not counted.
    if ((merged & 1) && !(Value(kPllStat) & kGoStat)) {
      ++go_operations_;
      Store(kPllStat, Value(kPllStat) | kGoStat);
      cpu_.ScheduleIn(kGoTime, [this] {
        Store(kPllStat, Value(kPllStat) & ~kGoStat);
        Store(kDChange, 0);
      });
    }
    return;  // GOSET reads back as 0
  }
  const int change_bit = DividerChangeBit(reg);
  // Rewriting the same value flags nothing. With PLLDIV2 at 0x8001, writing 0x8003 sets DCHANGE to
  // 0x2.
  if (change_bit >= 0 && merged != Value(reg)) Store(kDChange, Value(kDChange) | 1u << change_bit);
  Store(reg, merged);
}

}  // namespace board
