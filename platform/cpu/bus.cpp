#include "platform/cpu/bus.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/cpu/vcpu.h"

namespace board {
namespace {

struct Window {
  uint32_t base;
  uint32_t size;
  Device* device;
  std::string name;
  bool holds;  // the device's ReadsHoldBetweenEvents
};

struct MemoryWindow {
  uint32_t base;
  uint32_t size;
  uint8_t* host;
  std::string name;
};

std::vector<Window> g_windows;  // sorted by base

// Direct-mapped: one byte per 4 KiB page of the address space names the
// window that answers at every address of the page (its index + 1), or
// none (0). A page that a window boundary cuts (the few-byte devices of
// tests), or whose window has no index that fits, says kSearch: the sorted
// windows are searched for it.
constexpr unsigned kPageBits = 12;
constexpr uint32_t kPageSize = 1u << kPageBits;
constexpr uint8_t kSearch = 0xFF;
uint8_t g_pages[size_t{1} << (32 - kPageBits)];

std::vector<MemoryWindow> g_memories;

// The latest register read. A read of the same register with nothing
// happening since, that returned the same value, shows the register holds
// it until the next event: the poll's next read is a held one.
struct LastRead {
  uint64_t where = 0;  // Where(address, width)
  uint64_t happenings = ~uint64_t{0};
  uint32_t value = 0;
  bool held = false;
};
LastRead g_last_read;

// An access's address and width in one word, compared at once.
constexpr uint64_t Where(uint32_t address, unsigned width) { return uint64_t{width} << 32 | address; }

// The window that holds `address`: the latest mapped of those with the
// highest base at or below it, if it reaches the address.
const Window* Search(uint32_t address) {
  auto it = std::upper_bound(g_windows.begin(), g_windows.end(), address,
                             [](uint32_t a, const Window& w) { return a < w.base; });
  if (it == g_windows.begin()) return nullptr;
  --it;
  return address - it->base < it->size ? &*it : nullptr;
}

[[gnu::always_inline]] inline const Window* Find(uint32_t address) {
  const uint8_t page = g_pages[address >> kPageBits];
  if (page != kSearch) return page != 0 ? &g_windows[page - 1] : nullptr;
  return Search(address);
}

template <class F>
void ForEachPage(const Window& w, F f) {
  const uint64_t end = uint64_t{w.base} + w.size;
  for (uint64_t page = w.base >> kPageBits; page << kPageBits < end; ++page) f(static_cast<size_t>(page));
}

// Fills the pages of the windows: a page that no window boundary cuts
// answers as its first address does. The pages of the windows before the
// change are cleared first.
void MapPages(const std::vector<Window>& before) {
  for (const Window& w : before) ForEachPage(w, [](size_t page) { g_pages[page] = 0; });
  std::vector<size_t> cut;
  for (const Window& w : g_windows) {
    for (const uint64_t boundary : {uint64_t{w.base}, uint64_t{w.base} + w.size}) {
      if (boundary % kPageSize != 0) cut.push_back(static_cast<size_t>(boundary >> kPageBits));
    }
  }
  for (const Window& w : g_windows) {
    ForEachPage(w, [&cut](size_t page) {
      const Window* answer = Search(static_cast<uint32_t>(page << kPageBits));
      const size_t index = answer ? static_cast<size_t>(answer - g_windows.data()) + 1 : 0;
      const bool is_cut = std::find(cut.begin(), cut.end(), page) != cut.end();
      g_pages[page] = is_cut || index >= kSearch ? kSearch : static_cast<uint8_t>(index);
    });
  }
}

// An access that finds no device: the processor's data abort. Once the
// kernel's handler returns, the context goes on behind the access, which
// read 0 and wrote nothing. Out of line: the normal path only tests for it.
[[gnu::cold, gnu::noinline]] uint32_t DataAbort(const char* what, uint32_t address) {
  vcpu::TheCpu().DataAbort(address, what);
  return 0;
}

// A read's step, after quick steps until skip_until. The kind is a
// constant, so the step's quantum folds to one. `declined`: its quick step
// was tried already and would not do.
template <vcpu::StepKind kKind>
[[gnu::always_inline]] inline void ReadStep(vcpu::Cpu& cpu, int64_t skip_until, bool declined) {
  if (declined || !cpu.QuickStep(kKind) || !cpu.QuickStepsUntil(kKind, skip_until)) cpu.FullStep(kKind);
}

// One register read at the window w: its step (after quick steps until
// skip_until, for a poll that knows its reads before then cannot end it),
// the read and the held rule. A held read with nothing happening during its
// step reads what the read before it did: the device is not asked. No
// window: the data abort, after the step. Inlined into each read and poll
// loop: as a call, it cost an idle printer 7 % more time.
[[gnu::always_inline]] inline uint32_t StepAndRead(const Window* w, uint32_t address, unsigned width, const char* what,
                                                   int64_t skip_until = -1, bool declined = false) {
  vcpu::Cpu& cpu = vcpu::TheCpu();
  const uint64_t before = cpu.Happenings();
  const uint64_t where = Where(address, width);
  const bool again = where == g_last_read.where && before == g_last_read.happenings;
  if (again && g_last_read.held) {
    ReadStep<vcpu::StepKind::kHeldRead>(cpu, skip_until, declined);
    if (!w) return DataAbort(what, address);
    if (cpu.Happenings() == before) return g_last_read.value;
  } else {
    ReadStep<vcpu::StepKind::kRead>(cpu, skip_until, declined);
    if (!w) return DataAbort(what, address);
  }
  const uint32_t value = w->device->Read(address - w->base, width);
  const bool held = again && value == g_last_read.value && cpu.Happenings() == before && w->holds;
  g_last_read = LastRead{where, cpu.Happenings(), value, held};
  return value;
}

// A read as StepAndRead takes it, out of line.
[[gnu::noinline]] uint32_t GeneralRead(uint32_t address, unsigned width, const char* what, bool declined) {
  return StepAndRead(Find(address), address, width, what, -1, declined);
}

// No register reads these: a read that QuickRead did not take, its window
// not found on its page, or its step declined by the CPU.
constexpr uint64_t kNotQuick = uint64_t{1} << 32;
constexpr uint64_t kDeclined = uint64_t{2} << 32;

// The usual read, as StepAndRead takes it: its window answers on its whole
// page and its step is a quick one. Kept apart from every other read (a
// full step, a data abort), so that little stays live across the device's
// call: kNotQuick or kDeclined, and nothing done, for those.
[[gnu::always_inline]] inline uint64_t QuickRead(uint32_t address, unsigned width) {
  const uint8_t page = g_pages[address >> kPageBits];
  if (page == 0 || page == kSearch) return kNotQuick;
  vcpu::Cpu& cpu = vcpu::TheCpu();
  const uint64_t happenings = cpu.Happenings();
  const uint64_t where = Where(address, width);
  const bool again = where == g_last_read.where && happenings == g_last_read.happenings;
  if (again && g_last_read.held) {
    // Nothing happens during a quick step: it reads what the read before did.
    return cpu.QuickStep(vcpu::StepKind::kHeldRead) ? g_last_read.value : kDeclined;
  }
  if (!cpu.QuickStep(vcpu::StepKind::kRead)) return kDeclined;
  const Window& w = g_windows[page - 1];
  const bool may_hold = again && w.holds;
  const uint32_t value = w.device->Read(address - w.base, width);
  g_last_read = LastRead{where, happenings, value, may_hold && value == g_last_read.value};
  return value;
}

[[gnu::always_inline]] inline uint32_t Read(uint32_t address, unsigned width, const char* what) {
  const uint64_t value = QuickRead(address, width);
  return value < kNotQuick ? static_cast<uint32_t>(value) : GeneralRead(address, width, what, value == kDeclined);
}

// The next reads of a poll whose last read the device says stands: each
// would read what that one did and change nothing, so their quick steps
// are taken without asking the device, the first as the plain read that
// shows the register holds, the rest as held reads. Ends at the step the
// CPU declines, not taken.
[[gnu::always_inline]] inline void StandingSteps(vcpu::Cpu& cpu) {
  if (!g_last_read.held) {
    if (!cpu.QuickStep(vcpu::StepKind::kRead)) return;
    g_last_read.held = true;
  }
  while (cpu.QuickStep(vcpu::StepKind::kHeldRead)) {
  }
}

// Reads a 32-bit register in the window w until done(value): the steps and
// reads of a loop of Read. A read before the time that not_before(value)
// names could not end the wait: only its step is taken.
template <class Done, class NotBefore>
[[gnu::always_inline]] inline uint32_t PollAt(const Window* w, uint32_t address, Done done, NotBefore not_before) {
  int64_t skip_until = -1;
  bool declined = false;
  for (;;) {
    const uint32_t value = StepAndRead(w, address, 4, "read32", skip_until, declined);
    if (done(value)) return value;
    skip_until = w ? not_before(*w->device, address - w->base, value) : -1;
    declined = w && w->holds && w->device->ReadStands(address - w->base, value);
    if (declined) StandingSteps(vcpu::TheCpu());
  }
}

template <class Done, class NotBefore>
uint32_t Poll(uint32_t address, Done done, NotBefore not_before) {
  return PollAt(Find(address), address, done, not_before);
}

// A poll of a register for its bits under `mask` to read `want`.
[[gnu::always_inline]] inline uint32_t PollBitsAt(const Window* w, uint32_t address, uint32_t mask, uint32_t want) {
  return PollAt(
      w, address, [mask, want](uint32_t value) { return (value & mask) == want; },
      [](const Device&, uint32_t, uint32_t) { return int64_t{-1}; });
}

// A register that a poll reads again and again. While it is a counter that
// moves with time alone and nothing has happened since the device said how
// it moves, a read whose step is a quick one takes its value from that: the
// same step and the same value, without asking the device.
struct PolledRegister {
  const Window* w;
  uint32_t address;
  Device::TimeCount count;
  uint64_t described_at = ~uint64_t{0};  // the happenings then; never: no counter

  explicit PolledRegister(uint32_t a) : w(Find(a)), address(a) {}

  [[gnu::always_inline]] uint32_t Read(unsigned width, const char* what) {
    vcpu::Cpu& cpu = vcpu::TheCpu();
    // A counter's read never holds (its value moves), so the read's step is
    // a plain one.
    if (described_at == cpu.Happenings() && !g_last_read.held && cpu.QuickStep(vcpu::StepKind::kRead)) {
      const uint32_t value = count.At(cpu.Now());
      g_last_read = LastRead{Where(address, width), described_at, value, false};
      return value;
    }
    const uint32_t value = StepAndRead(w, address, width, what);
    described_at = w && w->device->DescribeTimeCount(address - w->base, &count) ? cpu.Happenings() : ~uint64_t{0};
    return value;
  }
};

// A 32-bit count from its two 16-bit halves, as RegPollSplitDownCounter16
// reads it.
uint32_t ReadSplit(PolledRegister& high_r, PolledRegister& low_r) {
  uint32_t high = static_cast<uint16_t>(high_r.Read(2, "read16"));
  for (;;) {
    const uint32_t low = static_cast<uint16_t>(low_r.Read(2, "read16"));
    const uint32_t again = static_cast<uint16_t>(high_r.Read(2, "read16"));
    if (again == high) return high << 16 | low;
    high = again;
  }
}

// `declined`: the write's quick step was tried already and would not do.
[[gnu::noinline]] void GeneralWrite(uint32_t address, uint32_t value, unsigned width, const char* what, bool declined) {
  vcpu::Cpu& cpu = vcpu::TheCpu();
  if (declined) {
    cpu.FullStep(vcpu::StepKind::kWrite);
  } else {
    cpu.Step(vcpu::StepKind::kWrite);
  }
  const Window* w = Find(address);
  if (w) {
    w->device->Write(address - w->base, value, width);
  } else {
    DataAbort(what, address);
  }
  cpu.CheckStop();
  cpu.PollInterrupt();  // an interrupt the write raised comes before the next instruction
}

// A write to the window w, which answers on the address's whole page.
[[gnu::always_inline]] inline void WriteAt(const Window& w, uint32_t address, uint32_t value, unsigned width,
                                           const char* what) {
  vcpu::Cpu& cpu = vcpu::TheCpu();
  if (!cpu.QuickStep(vcpu::StepKind::kWrite)) {
    GeneralWrite(address, value, width, what, true);
    return;
  }
  w.device->Write(address - w.base, value, width);
  cpu.CheckStop();
  cpu.PollInterrupt();
}

// The usual write (its window answers on its whole page, its step is a
// quick one) kept apart from the general one, as the usual read is.
[[gnu::always_inline]] inline void Write(uint32_t address, uint32_t value, unsigned width, const char* what) {
  const uint8_t page = g_pages[address >> kPageBits];
  if (page == 0 || page == kSearch) {
    GeneralWrite(address, value, width, what, false);
    return;
  }
  WriteAt(g_windows[page - 1], address, value, width, what);
}

}  // namespace

void Device::WritePort(uint32_t offset, const uint8_t* words, uint32_t count, unsigned width, int32_t stride) {
  for (uint32_t i = 0; i < count; ++i, words += stride) {
    uint32_t word = 0;
    std::memcpy(&word, words, width);  // the host is little-endian like the bus
    Write(offset, word, width);
  }
}

void MapDevice(uint32_t base, uint32_t size, Device* device, const std::string& name) {
  Window w{base, size, device, name, device->ReadsHoldBetweenEvents()};
  auto it = std::upper_bound(g_windows.begin(), g_windows.end(), base,
                             [](uint32_t a, const Window& x) { return a < x.base; });
  const std::vector<Window> before = g_windows;
  g_windows.insert(it, w);
  MapPages(before);
}

void UnmapAllDevices() {
  const std::vector<Window> before = std::move(g_windows);
  g_windows.clear();
  MapPages(before);
}

uint8_t RegRead8(uint32_t address) { return static_cast<uint8_t>(Read(address, 1, "read8")); }
uint16_t RegRead16(uint32_t address) { return static_cast<uint16_t>(Read(address, 2, "read16")); }
uint32_t RegRead32(uint32_t address) { return Read(address, 4, "read32"); }
uint32_t RegPoll32(uint32_t address, uint32_t mask, uint32_t want) {
  return PollBitsAt(Find(address), address, mask, want);
}
uint32_t RegPollCounter32(uint32_t address, uint32_t start, uint32_t counts) {
  return Poll(
      address, [start, counts](uint32_t value) { return value - start >= counts; },
      [start, counts](const Device& device, uint32_t offset, uint32_t value) {
        return device.CountReachedAt(offset, counts - (value - start));
      });
}
uint32_t RegPollSplitDownCounter16(uint32_t high_address, uint32_t low_address, uint32_t start, uint32_t counts) {
  PolledRegister high_r(high_address);
  PolledRegister low_r(low_address);
  for (;;) {
    const uint32_t value = ReadSplit(high_r, low_r);
    if (start - value >= counts) return value;
  }
}
void RegShiftWords(const SerialPort& port, const uint32_t* words, uint32_t* received, uint32_t count, bool wait_room) {
  // The windows are found once for the frame; the data register's is
  // written to directly when it answers on its whole page and holds the
  // buffer too.
  const Window* w = Find(port.buffer);
  const uint8_t page = g_pages[port.data >> kPageBits];
  const bool direct = w && page != 0 && page != kSearch && w == &g_windows[page - 1];
  for (uint32_t i = 0; i < count; ++i) {
    if (wait_room) PollBitsAt(w, port.buffer, port.tx_full, 0);
    if (direct) {
      WriteAt(*w, port.data, words[i], 4, "write32");
    } else {
      Write(port.data, words[i], 4, "write32");
    }
    const uint32_t value = PollBitsAt(w, port.buffer, port.rx_empty, 0);
    if (wait_room) PollBitsAt(w, port.buffer, port.tx_full, 0);
    if (received) received[i] = value;
  }
}

void RegWrite8(uint32_t address, uint8_t value) { Write(address, value, 1, "write8"); }
void RegWrite16(uint32_t address, uint16_t value) { Write(address, value, 2, "write16"); }
void RegWrite32(uint32_t address, uint32_t value) { Write(address, value, 4, "write32"); }

void MapMemory(uint32_t base, uint32_t size, uint8_t* host, const std::string& name) {
  g_memories.push_back(MemoryWindow{base, size, host, name});
}

void UnmapAllMemory() { g_memories.clear(); }

void* BusToHost(uint32_t bus_address, uint32_t length) {
  for (const MemoryWindow& m : g_memories) {
    const uint32_t offset = bus_address - m.base;
    if (offset < m.size && length <= m.size - offset) return m.host + offset;
  }
  return nullptr;
}

uint32_t HostToBus(const void* host) {
  const uint8_t* p = static_cast<const uint8_t*>(host);
  for (const MemoryWindow& m : g_memories) {
    if (p >= m.host && p < m.host + m.size) return m.base + static_cast<uint32_t>(p - m.host);
  }
  return 0;
}

MasterTarget MasterResolve(uint32_t address, uint32_t length) {
  MasterTarget target;
  if (void* host = BusToHost(address, length)) {
    target.host = static_cast<uint8_t*>(host);
  } else if (const Window* w = Find(address); w && length <= w->size - (address - w->base)) {
    target.device = w->device;
    target.offset = address - w->base;
  }
  return target;
}

bool MasterRead(uint32_t address, unsigned width, uint32_t* value) {
  if (const void* host = BusToHost(address, width)) {
    *value = 0;
    std::memcpy(value, host, width);  // the host is little-endian like the bus
    return true;
  }
  const Window* w = Find(address);
  if (!w) return false;
  *value = w->device->Read(address - w->base, width);
  return true;
}

bool MasterWrite(uint32_t address, uint32_t value, unsigned width) {
  if (void* host = BusToHost(address, width)) {
    std::memcpy(host, &value, width);
    return true;
  }
  const Window* w = Find(address);
  if (!w) return false;
  w->device->Write(address - w->base, value, width);
  return true;
}

}  // namespace board
