/*
 * Describes the EEPROM slots of both printer models as rows, keeps those of the model being built,
 * and holds the slot, setting and counter objects made from them. Index tables computed at compile
 * time lead from a setting number, counter number or host parameter id to an array position.
 * Static assertions compare the slot table, the two schemas and the protocol's table, so a
 * mismatch stops the build. At run time the Construct functions must fill the object arrays first;
 * the lookups then hand out pointers into them.
 */
#include "firmware/core/parameter_table.h"

#include <array>

#include "firmware/core/model_rows.h"
#include "platform/kernel/crt.h"
#include "protocol/usb_protocol.h"

namespace {

// ---- EEPROM parameter slots ----

// A run of slots of one size, back to back from an address.
struct SEepParamRun {
  uint16_t usAddress;
  uint16_t usSize;   // bytes per slot
  uint16_t usCount;  // slots in the run
  // Handed to the slot's constructor; the largest one of the build is what NewestEepParamVersion
  // reports.
  uint16_t usMinVersion;
  uint64_t ullDefault;  // each slot's default, little-endian
  // Decides which call builds the slot: its setting or counter, or ConstructEepParams for the
  // group.
  EEepParamGroup eGroup;
  ESettingModels eModels = kBothModels;
};

// Eight characters as the little-endian bytes of a default.
constexpr uint64_t TextDefault(const char (&text)[9]) {
  uint64_t value = 0;
  // Runs from the last character down, so that the first one ends up in the lowest byte. The
  // parameter type admits only an array of nine, eight characters and the terminator.
  for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(text[i]);
  return value;
}

constexpr EEepParamGroup kOwner = EEepParamGroup::kBuiltWithOwner;
constexpr EEepParamGroup kSerials = EEepParamGroup::kSerialNumbers;
constexpr EEepParamGroup kTagUid = EEepParamGroup::kRibbonTagUid;
constexpr EEepParamGroup kHost = EEepParamGroup::kHostRecords;
constexpr ESettingModels k5360 = kOnly5360;
constexpr ESettingModels k5310 = kOnly5310;

// By address. The model 5310 build lacks the slitter, slit pinch, slit
// waste and panorama slots, has the 7000-print mode at 222 and dates some
// slots differently.
constexpr SEepParamRun kEepParamSchema[] = {
    {20, 8, 1, 0x0001, TextDefault("00000000"), kSerials},
    {32, 2, 1, 0x0226, 0, kOwner},
    {34, 1, 1, 0x0001, 0, kHost},
    {36, 1, 1, 0x0039, 3, kOwner},
    {37, 1, 1, 0x0054, 128, kOwner},
    {38, 2, 1, 0x0054, 0, kOwner},
    {42, 1, 1, 0x0437, 0, kOwner, k5360},
    {42, 1, 1, 0x0318, 0, kOwner, k5310},
    {43, 1, 1, 0x0437, 5, kOwner, k5360},
    {43, 1, 1, 0x0318, 5, kOwner, k5310},
    {49, 1, 1, 0x0001, 0, kOwner},
    {50, 1, 1, 0x0218, 105, kOwner},
    {51, 1, 1, 0x0218, 195, kOwner},
    {52, 1, 1, 0x0218, 205, kOwner},
    {53, 1, 1, 0x0001, 1, kOwner},
    {54, 2, 1, 0x0001, 5100, kOwner},
    {56, 2, 1, 0x041E, 720, kOwner, k5360},
    {56, 2, 1, 0x0306, 720, kOwner, k5310},
    {58, 1, 1, 0x0001, 2, kOwner},
    {59, 2, 1, 0x0218, 0, kOwner},
    {61, 1, 1, 0x0218, 0, kHost},
    {62, 2, 1, 0x0223, 65535, kHost},
    {64, 1, 1, 0x0001, 100, kOwner},
    {65, 1, 1, 0x0001, 100, kOwner},
    {66, 1, 1, 0x0001, 100, kOwner},
    {69, 1, 1, 0x004D, 0, kOwner},
    {70, 1, 1, 0x004D, 0, kOwner},
    {71, 1, 1, 0x004D, 0, kOwner},
    {72, 1, 1, 0x0004, 113, kOwner},
    {73, 1, 1, 0x0004, 113, kOwner},
    {74, 1, 1, 0x0217, 100, kOwner},
    {75, 1, 1, 0x0217, 0, kOwner},
    {76, 1, 1, 0x0218, 100, kOwner},
    {77, 1, 1, 0x0218, 0, kOwner},
    {78, 1, 1, 0x0400, 113, kOwner, k5360},
    {79, 1, 1, 0x0410, 113, kOwner, k5360},
    {80, 1, 1, 0x0001, 0, kOwner},
    {81, 1, 1, 0x0106, 5, kOwner},
    {82, 1, 1, 0x0001, 0, kOwner},
    {83, 1, 1, 0x0414, 0, kOwner, k5360},
    {84, 1, 1, 0x0414, 0, kOwner, k5360},
    {85, 1, 1, 0x0420, 4, kOwner, k5360},
    {85, 1, 1, 0x0001, 0, kOwner, k5310},
    {88, 3, 1, 0x0001, 0, kOwner},
    {92, 3, 1, 0x0001, 0, kOwner},
    {96, 3, 1, 0x0001, 0, kOwner},
    {100, 3, 1, 0x0001, 0, kOwner},
    {104, 3, 1, 0x0056, 0, kOwner},
    {107, 3, 1, 0x0056, 0, kOwner},
    {110, 3, 1, 0x0056, 0, kOwner},
    {113, 3, 1, 0x0056, 0, kOwner},
    {116, 3, 1, 0x0056, 0, kOwner},
    {119, 3, 1, 0x0056, 0, kOwner},
    {122, 3, 1, 0x0106, 0, kOwner},
    {125, 3, 1, 0x0106, 0, kOwner},
    {kEepSlotHostValues, 2, kHostValueSlots, 0x0218, 0, kHost},
    {176, 4, 1, 0x0413, 0, kOwner, k5360},
    {180, 4, 1, 0x0413, 0, kOwner, k5360},
    {184, 4, 1, 0x0413, 0, kOwner, k5360},
    {188, 4, 1, 0x0413, 0, kOwner, k5360},
    {192, 8, 1, 0x0061, TextDefault("00000000"), kSerials},
    {200, 1, 1, 0x0087, 255, kOwner},
    {201, 2, 1, 0x0061, 20600, kOwner},
    {203, 2, 1, 0x0061, 9700, kOwner},
    {205, 1, 1, 0x0061, 0, kOwner},
    {206, 1, 1, 0x0061, 0, kOwner},
    {207, 2, 1, 0x0061, 5610, kOwner},
    {209, 2, 1, 0x0061, 4365, kOwner},
    {211, 1, 1, 0x0061, 255, kOwner},
    {kEepSlotRibbonSet, 2, 1, 0x0437, 0, kTagUid, k5360},
    {kEepSlotRibbonSet, 2, 1, 0x0318, 0, kTagUid, k5310},
    {216, 6, 1, 0x041F, 0, kTagUid, k5360},
    {216, 6, 1, 0x0311, 0, kTagUid, k5310},
    {222, 1, 1, 0x0312, 0, kOwner, k5310},
    {223, 1, 1, 0x0434, 0, kOwner, k5360},
    {224, 2, 1, 0x041F, 0, kOwner, k5360},
    {226, 1, 1, 0x041F, 0, kOwner, k5360},
    {227, 1, 1, 0x041F, 0, kOwner, k5360},
    {228, 2, 1, 0x041F, 375, kOwner, k5360},
    {230, 3, 1, 0x0422, 0, kOwner, k5360},
    {233, 2, 1, 0x0424, 0, kOwner, k5360},
    {233, 2, 1, 0x0311, 0, kOwner, k5310},
    {235, 2, 1, 0x0424, 0, kOwner, k5360},
    {235, 2, 1, 0x0311, 0, kOwner, k5310},
    {237, 1, 1, 0x0435, 0, kOwner, k5360},
    {237, 1, 1, 0x0316, 0, kOwner, k5310},
    {244, 4, 1, 0x0001, 0, kOwner},
    {248, 4, 1, 0x0001, 0, kOwner},
    {kEepSlotHostListCount, 1, 1, 0x0223, 255, kHost},
    {kEepSlotHostList, 3, kHostListSlots, 0x0223, 0, kHost},
};
// Pairs of rows at one address, such as the two at 42, belong to different models; only one may
// remain, or RunsAscendWithinDevice fails.
constexpr auto kEepParamRuns = KeepRowsOfThisBuild<RowsInThisBuild(kEepParamSchema)>(kEepParamSchema);

// ---- this build's settings and counters ----

// The rows of this build, in schema order, which is the order of the
// objects.
template <uint32_t kCount, class Def, uint32_t N>
constexpr std::array<const Def*, kCount> RowsOfThisBuild(const Def (&schema)[N]) {
  std::array<const Def*, kCount> rows{};
  uint32_t count = 0;
  for (const Def& def : schema) {
    // The bound on count keeps a schema with too many rows from writing past the array; the
    // assertions on the row counts report the mismatch.
    if (InThisBuild(def.eModels) && count < kCount) rows[count++] = &def;
  }
  return rows;
}

constexpr auto kSettingDefs = RowsOfThisBuild<kSettingCount>(kSettingSchema);
constexpr auto kCounterDefs = RowsOfThisBuild<kCounterCount>(kCounterSchema);

// Object index by a number (a setting's or counter's, or a host parameter
// id), 0xFFFF for one that names none.
constexpr uint32_t kKeyLimit = 256;
constexpr uint16_t kNoIndex = 0xFFFF;
using IndexTable = std::array<uint16_t, kKeyLimit>;

// Inverts a row list: entry k holds the position of the row whose key is k. If two rows had the
// same key the later one would win, so the assertions below rule out duplicates of numbers and
// host ids.
template <class Rows, class Key>
constexpr IndexTable IndexBy(const Rows& rows, Key key) {
  IndexTable index{};
  for (uint16_t& entry : index) entry = kNoIndex;
  for (uint32_t i = 0; i < rows.size(); ++i) {
    const uint32_t k = key(*rows[i]);
    // Key 0 stands for "no id" and gets no entry, so looking up 0 finds nothing.
    if (k != 0 && k < kKeyLimit) index[k] = static_cast<uint16_t>(i);
  }
  return index;
}

template <class Def>
constexpr uint32_t NumberOf(const Def& def) {
  return def.usNumber;
}
template <class Def>
constexpr uint32_t HostIdOf(const Def& def) {
  return def.ucHostId;
}

constexpr IndexTable kSettingByNumber = IndexBy(kSettingDefs, NumberOf<SSettingDef>);
constexpr IndexTable kCounterByNumber = IndexBy(kCounterDefs, NumberOf<SCounterDef>);
constexpr IndexTable kSettingByHostId = IndexBy(kSettingDefs, HostIdOf<SSettingDef>);
constexpr IndexTable kCounterByHostId = IndexBy(kCounterDefs, HostIdOf<SCounterDef>);

constexpr uint32_t kNone = 0xFFFFFFFF;

// Tests the key against the limit before reading the table, and widens the 16-bit empty mark to
// kNone, the one failure value that callers compare with.
uint32_t Lookup(const IndexTable& index, uint32_t key) {
  return key < kKeyLimit && index[key] != kNoIndex ? index[key] : kNone;
}

// ---- lookups, checked when compiling ----

constexpr uint32_t RunEnd(const SEepParamRun& run) { return run.usAddress + uint32_t{run.usSize} * run.usCount; }

// Index of the slot at an address, in table order.
constexpr uint32_t EepParamIndex(uint32_t address) {
  // Counts the slots of all earlier runs, so the result is a position in g_acEepParams and not a
  // row number.
  uint32_t index = 0;
  for (const SEepParamRun& run : kEepParamRuns) {
    if (address >= run.usAddress && address < RunEnd(run)) {
      const uint32_t offset = address - run.usAddress;
      // Only the first byte of a slot names it. In the run at 128 with 2 bytes per slot, address
      // 134 is offset 6 and thus the fourth slot, while 135 gives kNone.
      return offset % run.usSize == 0 ? index + offset / run.usSize : kNone;
    }
    index += run.usCount;
  }
  return kNone;
}

// Unlike EepParamIndex, this accepts an address in the middle of a slot, as it looks only for the
// run around it.
constexpr const SEepParamRun* EepParamRunAt(uint32_t address) {
  for (const SEepParamRun& run : kEepParamRuns) {
    if (address >= run.usAddress && address < RunEnd(run)) return &run;
  }
  return nullptr;
}

// Counts slots, not rows: the host list is one row but adds 80.
constexpr uint32_t SlotCount() {
  uint32_t count = 0;
  for (const SEepParamRun& run : kEepParamRuns) count += run.usCount;
  return count;
}

// With the rows above this is 0x0437 for the 5360 and 0x0318 for the 5310. A new row with a higher
// version raises it.
constexpr uint16_t NewestMinVersion() {
  uint16_t newest = 0;
  for (const SEepParamRun& run : kEepParamRuns) newest = run.usMinVersion > newest ? run.usMinVersion : newest;
  return newest;
}

constexpr bool RunsAscendWithinDevice() {
  uint32_t next_free = 20;  // behind the header
  for (const SEepParamRun& run : kEepParamRuns) {
    // A start below next_free means an overlap or a row out of order. Eight bytes is the most that
    // ullDefault can hold.
    if (run.usAddress < next_free || run.usSize == 0 || run.usSize > 8) return false;
    next_free = RunEnd(run);
  }
  // The last run, the host list, ends at 257 + 80 * 3 = 497, which leaves 15 bytes of the 512.
  return next_free <= 512;
}

// The slots built with a setting or counter are exactly those that one
// setting or counter names, each with the owner's default.
constexpr bool OwnersMatchSlots() {
  uint32_t owned = 0;
  for (const SSettingDef* setting : kSettingDefs) {
    // Slot 0 marks a setting without EEPROM storage; ConstructSettings gives it a null slot.
    if (setting->usSlot == 0) continue;
    const SEepParamRun* run = EepParamRunAt(setting->usSlot);
    if (run == nullptr || run->eGroup != kOwner || run->usCount != 1 || run->usSize > 4) return false;
    // Cuts the sign-extended default to the slot's width, so -1 in a one-byte slot compares as
    // 255. The size limit of 4 above also keeps the shift below 64.
    const uint64_t mask = (uint64_t{1} << (8 * run->usSize)) - 1;
    if (run->ullDefault != (static_cast<uint64_t>(static_cast<int64_t>(setting->lDefault)) & mask)) return false;
    ++owned;
  }
  for (const SCounterDef* counter : kCounterDefs) {
    // No default is compared for a counter; only its slot's group, count and size are checked.
    const SEepParamRun* run = EepParamRunAt(counter->usSlot);
    if (run == nullptr || run->eGroup != kOwner || run->usCount != 1 || run->usSize > 4) return false;
    ++owned;
  }
  uint32_t owner_slots = 0;
  for (const SEepParamRun& run : kEepParamRuns) owner_slots += run.eGroup == kOwner ? run.usCount : 0;
  // Adding an owner slot to a passing table without a setting or counter for it raises only
  // owner_slots and stops the build.
  return owned == owner_slots;
}

constexpr uint32_t LabelLength(const char* label) {
  uint32_t length = 0;
  while (label[length] != '\0') ++length;
  return length;
}

// 16 characters, the panel's line; three settings carry one more.
constexpr bool LabelsFitThePanel() {
  // Walks the full schemas, so the labels of the other model are checked as well. The length must
  // match exactly, so short labels need trailing blanks.
  for (const SSettingDef& setting : kSettingSchema) {
    const bool longer = setting.usNumber == kSettingReserve1 || setting.usNumber == kSettingReserve2 ||
                        setting.usNumber == kSettingKeyEnable;
    if (LabelLength(setting.pcLabel) != (longer ? 17u : 16u)) return false;
  }
  for (const SCounterDef& counter : kCounterSchema) {
    if (LabelLength(counter.pcLabel) != 16) return false;
  }
  return true;
}

template <class Rows>
constexpr bool NumbersAscend(const Rows& rows) {
  for (uint32_t i = 1; i < rows.size(); ++i) {
    // Equal numbers fail too, so each number has one row and the last row has the highest number.
    if (rows[i]->usNumber <= rows[i - 1]->usNumber) return false;
  }
  return true;
}

// A host label is the panel label without its trailing blanks.
constexpr bool SameLabel(const char* padded, const char* trimmed) {
  uint32_t i = 0;
  for (; trimmed[i] != '\0'; ++i) {
    // If padded is the shorter text, its terminator differs here and ends the loop before anything
    // behind it is read.
    if (padded[i] != trimmed[i]) return false;
  }
  for (; padded[i] != '\0'; ++i) {
    if (padded[i] != ' ') return false;
  }
  return true;
}

// Rows of one label carry their host ids in the order of their numbers, as
// the protocol's table names such settings and counters in its own order.
template <class Rows>
constexpr bool SharedLabelsInOrder(const Rows& rows) {
  for (uint32_t i = 0; i < rows.size(); ++i) {
    for (uint32_t j = i + 1; j < rows.size(); ++j) {
      // Rows without a host id take no part, as there is no order to compare.
      if (rows[i]->ucHostId == 0 || rows[j]->ucHostId == 0 || !SameLabel(rows[i]->pcLabel, rows[j]->pcLabel)) continue;
      if (rows[i]->ucHostId > rows[j]->ucHostId) return false;
    }
  }
  return true;
}

// Every host parameter id of this build is carried by exactly one row of
// its kind, of the same label, limits and default; no row carries another.
constexpr bool HostIdsMatchTheProtocol() {
  for (const SHostParamDef& param : kHostParamTable) {
    // The protocol's table can hold rows of both models. A row counts only when the lookup for
    // this model returns that very row, hence the comparison of addresses.
    if (FindHostParam(param.ucId, kModel.bProtocolAs5310) != &param) continue;  // the other model's
    uint32_t carriers = 0;
    if ((param.ucFlags & kParamCounter) != 0) {
      for (const SCounterDef* counter : kCounterDefs) {
        if (counter->ucHostId != param.ucId) continue;
        // Counters are compared by label alone; limits and defaults are checked for settings only.
        if (!SameLabel(counter->pcLabel, param.pszLabel)) return false;
        ++carriers;
      }
    } else {
      for (const SSettingDef* setting : kSettingDefs) {
        if (setting->ucHostId != param.ucId) continue;
        if (!SameLabel(setting->pcLabel, param.pszLabel) || setting->lMin != param.lMin ||
            setting->lMax != param.lMax) {
          return false;
        }
        // Parameters flagged as having a default per head are exempt from the comparison of
        // defaults, but not from that of limits.
        if ((param.ucFlags & kParamDefaultPerHead) == 0 && setting->lDefault != param.lDefault) return false;
        ++carriers;
      }
    }
    // None means that the host could name a parameter this build lacks; two would make the index
    // by host id ambiguous.
    if (carriers != 1) return false;
  }
  // The reverse direction: a setting may go without a host id, but an id it does carry must be
  // known to the protocol and must not be a counter's.
  for (const SSettingDef* setting : kSettingDefs) {
    const SHostParamDef* param =
        setting->ucHostId != 0 ? FindHostParam(setting->ucHostId, kModel.bProtocolAs5310) : nullptr;
    if (setting->ucHostId != 0 && (param == nullptr || (param->ucFlags & kParamCounter) != 0)) return false;
  }
  for (const SCounterDef* counter : kCounterDefs) {
    // Counters have no such exemption: each needs an id that the protocol lists as a counter.
    const SHostParamDef* param = FindHostParam(counter->ucHostId, kModel.bProtocolAs5310);
    if (param == nullptr || (param->ucFlags & kParamCounter) == 0) return false;
  }
  return true;
}

// The three counts size the object arrays below, so they must agree with the tables that the
// indexes are derived from.
static_assert(SlotCount() == kEepParamCount, "slot count of this build");
static_assert(RowsInThisBuild(kSettingSchema) == kSettingCount, "setting count of this build");
static_assert(RowsInThisBuild(kCounterSchema) == kCounterCount, "counter count of this build");
static_assert(RunsAscendWithinDevice(), "slots ascend without overlap inside the device");
static_assert(OwnersMatchSlots(), "settings and counters own their slots");
static_assert(NumbersAscend(kSettingDefs) && NumbersAscend(kCounterDefs), "tables in construction order");
// IndexBy leaves out keys from kKeyLimit up without a word. As the numbers ascend, testing the
// last row covers all of them.
static_assert(kSettingDefs.back()->usNumber < kKeyLimit && kCounterDefs.back()->usNumber < kKeyLimit,
              "numbers within the index");
static_assert(LabelsFitThePanel(), "panel labels");
static_assert(HostIdsMatchTheProtocol(), "host parameter ids");
static_assert(SharedLabelsInOrder(kSettingDefs) && SharedLabelsInOrder(kCounterDefs), "host ids of shared labels");
// The slot's address is written both in the counter schema and as a constant for direct access;
// this ties the two together.
static_assert(kCounterDefs[kCounterByNumber[kCounterOnTime]]->usSlot == kEepSlotOnHours, "the hour meter's slot");

// ---- the objects ----

using EepParamArray = CEepParam[kEepParamCount];
using SettingArray = CSettingValue[kSettingCount];
using CounterArray = CCounter[kCounterCount];
// Lookups return pointers into these arrays without knowing whether the object there has been
// constructed, so construction must come before use.
FW_OBJECT(EepParamArray, g_acEepParams);
FW_OBJECT(SettingArray, g_acSettings);
FW_OBJECT(CounterArray, g_acCounters);

// The address must be the start of a slot of this build, as both lookup results are used at once.
// Callers take it from the schemas or from the runs themselves.
CEepParam* ConstructEepParam(uint32_t address) {
  const SEepParamRun* run = EepParamRunAt(address);
  CEepParam& slot = g_acEepParams[EepParamIndex(address)];
  // The default is passed as a pointer into the constexpr table, which has static storage, so it
  // stays valid after the call.
  FwConstruct(slot, address, run->usSize, &run->ullDefault, kEepRequestBit, run->usMinVersion);
  return &slot;
}

}  // namespace

uint16_t NewestEepParamVersion() { return NewestMinVersion(); }

// An address in the middle of a slot gives null as well: 257 and 260 are host list slots, 258 is
// not.
CEepParam* EepParamAt(uint32_t address) {
  const uint32_t index = EepParamIndex(address);
  return index == kNone ? nullptr : &g_acEepParams[index];
}

CSettingValue* SettingByNumber(uint32_t number) {
  const uint32_t index = Lookup(kSettingByNumber, number);
  return index == kNone ? nullptr : &g_acSettings[index];
}

// For a number this build lacks, SettingValueOf receives a null pointer.
int32_t SettingValue(uint32_t number) { return SettingValueOf(SettingByNumber(number)); }

FW_RAM uint16_t g_usMfgMode;

// The copy does not follow later changes of the setting; it is refreshed only by calling this
// again. Only the low 16 bits are kept.
void ApplyMfgMode() { g_usMfgMode = static_cast<uint16_t>(SettingValue(kSettingMfgMode)); }

CCounter* CounterByNumber(uint32_t number) {
  const uint32_t index = Lookup(kCounterByNumber, number);
  return index == kNone ? nullptr : &g_acCounters[index];
}

// Returns the constant row and not the object, so it works before construction too.
const SSettingDef* SettingDefByHostId(uint8_t id) {
  const uint32_t index = Lookup(kSettingByHostId, id);
  return index == kNone ? nullptr : kSettingDefs[index];
}

const SCounterDef* CounterDefByHostId(uint8_t id) {
  const uint32_t index = Lookup(kCounterByHostId, id);
  return index == kNone ? nullptr : kCounterDefs[index];
}

// Builds the settings numbered first to last, both included, so that separate calls can place
// other construction between ranges. Numbers that this build lacks are passed over.
void ConstructSettings(uint32_t first, uint32_t last) {
  for (uint32_t i = 0; i < kSettingCount; ++i) {
    const SSettingDef& def = *kSettingDefs[i];
    if (def.usNumber < first || def.usNumber > last) continue;
    // The slot is built first because the setting's constructor receives its pointer.
    CEepParam* slot = def.usSlot != 0 ? ConstructEepParam(def.usSlot) : nullptr;
    FwConstruct(g_acSettings[i], def.pcLabel, def.lMin, def.lMax, slot, def.lDefault);
  }
}

void ConstructCounters(uint32_t first, uint32_t last) {
  for (uint32_t i = 0; i < kCounterCount; ++i) {
    const SCounterDef& def = *kCounterDefs[i];
    if (def.usNumber < first || def.usNumber > last) continue;
    // There is no branch for a missing slot, as OwnersMatchSlots requires one for every counter.
    FwConstruct(g_acCounters[i], def.pcLabel, ConstructEepParam(def.usSlot));
  }
}

// For the groups without an owner. Slots of kBuiltWithOwner are built by ConstructSettings and
// ConstructCounters and would be constructed twice if that group were passed here.
void ConstructEepParams(EEepParamGroup group) {
  for (const SEepParamRun& run : kEepParamRuns) {
    if (run.eGroup != group) continue;
    // Steps through a run by slot size: the third host list slot is at 257 + 2 * 3 = 263.
    for (uint32_t i = 0; i < run.usCount; ++i) ConstructEepParam(run.usAddress + i * run.usSize);
  }
}
