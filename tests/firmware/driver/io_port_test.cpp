// Input and output ports: the tables the inventory fills, the debounce, the
// latched reads and the output writes that keep other bits.
#include "firmware/driver/io_port.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/base/model.h"
#include "firmware/driver/irq_mask.h"
#include "firmware/driver/time_base.h"
#include "platform/cpu/bus.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

using vcpu::kMilli;

// These are offsets in the FPGA window; the ports take the full address, here 0x64000008.
constexpr uint32_t kSensors = 0x08;  // FPGA sensor inputs
constexpr uint32_t kFpgaOutputs = 0x6E;

struct Entry {
  uint32_t address, mask;
};

// Checks all the slots, not just the expected ones: a slot past the list must have register 0, so
// one registration too many also fails.
void ExpectTable(CPortTable& table, const std::vector<Entry>& want, const char* name) {
  for (uint32_t i = 0; i < CPortTable::kEntries; ++i) {
    const SPortTableEntry& e = table.Entry(i);
    if (i < want.size()) {
      EXPECT_EQ(e.ulRegister, want[i].address) << name << " " << i;
      EXPECT_EQ(e.ulMask, want[i].mask) << name << " " << i;
    } else {
      EXPECT_EQ(e.ulRegister, 0u) << name << " " << i;
    }
  }
}

// A table has one entry per register, and its mask joins the bits of the ports that share it. The
// order matters because an entry's index is given out at the register's first use.
TEST(Ports, TablesHoldTheRegistersInFirstUseOrder) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    ExpectTable(g_OutPortTableWord, {{0x6400006E, 0x1F}}, "word outputs");
    ExpectTable(g_InPortTableWord, {{0x64000004, 0x2}, {0x64000008, kModel5310 ? 0x3Fu : 0x8FFFu}}, "word inputs");
    ExpectTable(g_InPortTableLong,
                {{0x01E26020, 0x8000C11C}, {0x01E26048, 0x80}, {0x01E26098, 0xF0000014}, {0x01E260C0, 0xA404}},
                "long inputs");
    ExpectTable(g_OutPortTableLong,
                {{0x01E26014, 0x7EC03EE1},
                 {0x01E2603C, 0x1040},
                 {0x01E26064, 0x60},
                 {0x01E2608C, 0x1FEB},
                 {0x01E260B4, 0x5882}},
                "long outputs");
    ExpectTable(g_InPortTableLong2, {}, "second long inputs");
    ExpectTable(g_InPortTableWord2, {}, "second word inputs");
  }));
}

TEST(Ports, RegistrationSharesEntriesAndRefusesASeventeenthRegister) {
  // A table of the test's own, so filling it up leaves the global ones alone.
  CPortTable table;
  EXPECT_EQ(table.Register(0x1000, 0x01), 0);
  // The same register returns the same index and its mask is joined to the first: 0x01 | 0x10 =
  // 0x11.
  EXPECT_EQ(table.Register(0x1000, 0x10), 0);
  EXPECT_EQ(table.Register(0x2000, 0x01), 1);
  EXPECT_EQ(table.Entry(0).ulMask, 0x11u);
  // Entries 0 and 1 are taken, so this fills the rest, and each new register gets the next index.
  for (uint32_t i = 2; i < CPortTable::kEntries; ++i)
    EXPECT_EQ(table.Register(0x3000 + i * 4, 1), static_cast<int32_t>(i));
  // A full table refuses only new registers.
  EXPECT_EQ(table.Register(0x9000, 1), -1);
  EXPECT_EQ(table.Register(0x2000, 2), 1);  // a known register still joins
}

// The sensor register reads a scripted sequence of values, then the last.
void Script(board::Board& b, std::vector<uint16_t> values) {
  // The hook outlives this function, so it owns the counter through a shared pointer and holds its
  // own copy of the values.
  auto reads = std::make_shared<size_t>(0);
  b.fpga().OnRead(kSensors, [values, reads] {
    const size_t i = (*reads)++;
    // Past the end of the script the last value repeats, so further reads find a steady input.
    return values[i < values.size() ? i : values.size() - 1];
  });
}

TEST(Ports, ReadOnceNeedsFourEqualSamples) {
  struct Case {
    std::vector<uint16_t> samples;
    int32_t result;
  };
  // The odd sample comes second, third and fourth in turn, so that a check that skipped one of
  // them would be caught. Result 1 means the input is still changing.
  const Case cases[] = {
      {{0x8000, 0x8000, 0x8000, 0x8000}, 0}, {{0x8000, 0x0000, 0x8000, 0x8000}, 1},
      {{0x8000, 0x8000, 0x0000, 0x8000}, 1}, {{0x8000, 0x8000, 0x8000, 0x0000}, 1},
      {{0x8001, 0x8000, 0x8000, 0x8000}, 0},  // another bit changing does not count
  };
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&] {
    // Only bit 15 is compared, which is why 0x8001 followed by 0x8000 counts as equal.
    CInputPortWord bit15(0x64000008, 0x8000);
    for (const Case& c : cases) {
      Script(bench.board(), c.samples);
      uint32_t value = 9;
      EXPECT_EQ(bit15.ReadOnce(&value), c.result) << c.samples[1] << c.samples[2] << c.samples[3];
      if (c.result == 0) {
        EXPECT_EQ(value, 1u);  // shifted down to bit 0
      }
    }
  }));
}

// Bit 2 of the sensor register toggles on every read: never four equal
// samples.
void ToggleOnEveryRead(board::Board& b) {
  auto reads = std::make_shared<uint32_t>(0);
  b.fpga().OnRead(kSensors, [reads] { return static_cast<uint16_t>((*reads)++ % 2 ? 4 : 0); });
}

TEST(Ports, ChangingInputGivesUpAfterTheGiveUpTime) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&] {
    CInputPortWord port(0x64000008, 0x0004);
    ToggleOnEveryRead(bench.board());
    uint32_t value = 0;
    // A single attempt reports the change with 1 and starts the port's changing state.
    EXPECT_EQ(port.ReadOnce(&value), 1);
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    // ReadStable keeps trying until the give-up time has passed and only then returns -1.
    EXPECT_EQ(port.ReadStable(&value), -1);
    EXPECT_GE(vcpu::TheCpu().Now() - start, 2 * kMilli);
    EXPECT_LT(vcpu::TheCpu().Now() - start, 5 * kMilli);

    // Settled again: the next read is stable and clears the changing state.
    bench.board().fpga().OnRead(kSensors, [] { return static_cast<uint16_t>(4); });
    // The earlier give-up must not stick: four equal samples are enough to make the port readable
    // again.
    EXPECT_EQ(port.ReadOnce(&value), 0);
    EXPECT_EQ(value, 1u);
  }));
}

TEST(Ports, ChangingStateIsForgottenAfterAPause) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&] {
    CInputPortWord port(0x64000008, 0x0004);
    ToggleOnEveryRead(bench.board());
    uint32_t value = 0;
    EXPECT_EQ(port.ReadOnce(&value), 1);
    // If the changing state were kept across the pause, these 3 ms would count as time spent
    // changing and the next read could give up with -1.
    WaitMs(3);
    // The pause started the changing afresh: no give-up yet.
    EXPECT_EQ(port.ReadOnce(&value), 1);
  }));
}

TEST(Ports, EmptyMaskIsRefused) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    CInputPortWord word(0x64000008, 0);
    // Bit 16 lies outside a 16-bit register, so this mask is as good as empty.
    CInputPortWord beyond_word(0x64000008, 0x10000);
    CInputPortLong long_port(0x01E26020, 0);
    uint32_t value = 0;
    EXPECT_EQ(word.ReadOnce(&value), -2);
    EXPECT_EQ(beyond_word.ReadStable(&value), -2);
    EXPECT_EQ(long_port.ReadOnce(&value), -2);
    // Latched reads and writes report an empty mask with -1, where the direct reads use -2.
    EXPECT_EQ(word.ReadLatched(&value), -1);
    COutputPortLong out(0x01E2608C, 0);
    EXPECT_EQ(out.Write(1), -1);
  }));
}

TEST(Ports, RefreshLatchesEveryRegisterOfTheTable) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  b.fpga().SetInputs(0x04, 0xFFFF, 0x0002);
  b.fpga().SetInputs(kSensors, 0xFFFF, 0x8021);
  ASSERT_TRUE(bench.Run([&] {
    // A refresh through one port latches its whole table. The head type is in another register, at
    // 0x04, and is up to date afterwards as well.
    EXPECT_EQ(g_InHeadProllL.Refresh(), 0);
    uint32_t value = 0;
    EXPECT_EQ(g_InHeadType.ReadLatched(&value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(g_InProllEnc.ReadLatched(&value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(g_InCutterR.ReadLatched(&value), 0);
    EXPECT_EQ(value, 0u);

    // The sensor register never reads the same twice: its entry keeps the
    // old reading.
    auto reads = std::make_shared<uint16_t>(0);
    // The count goes up on each read, so no two samples agree.
    b.fpga().OnRead(kSensors, [reads] { return (*reads)++; });
    b.fpga().SetInputs(0x04, 0xFFFF, 0x0000);
    // One register that does not settle makes the whole refresh return -1, but the others are
    // still latched: the head type changes to 0 while the sensor port keeps its old 1.
    EXPECT_EQ(g_InHeadType.Refresh(), -1);
    EXPECT_EQ(g_InHeadType.ReadLatched(&value), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(g_InProllEnc.ReadLatched(&value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(*reads, 15);  // five attempts of three reads
  }));
}

TEST(Ports, GpioInputsAreReadFromTheInputRegister) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    // The board numbers its pins as bank times 16 plus line, so this is pin 126.
    b.gpio().SetInput(7 * 16 + 14, true);  // GP7[14]: switch input 2
    uint32_t value = 0;
    EXPECT_EQ(g_InSwitch2.ReadStable(&value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(g_InSwitch3.ReadStable(&value), 0);
    EXPECT_EQ(value, 0u);
  }));
}

TEST(Ports, LongOutputsKeepOtherBits) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    COutputPortLong field(0x01E260B4, 0x0030);  // bank 8, two lines
    board::RegWrite32(0x01E260B0, 0);           // all outputs
    // Bits 15 and 0 lie outside the field and must survive each write below.
    board::RegWrite32(0x01E260B4, 0x8001);
    // The value is shifted up to the mask's lowest bit: 3 becomes 0x30, and with the other bits
    // 0x8031.
    EXPECT_EQ(field.Write(3), 0);
    EXPECT_EQ(board::RegRead32(0x01E260B4), 0x8031u);
    EXPECT_EQ(field.Write(0x1FE), 0);  // cut to the field: 0b10
    // 0x1FE shifted by four is 0x1FE0, and the mask leaves 0x20 of it. The higher bits must not
    // spill into other lines.
    EXPECT_EQ(board::RegRead32(0x01E260B4), 0x8021u);
    EXPECT_EQ(field.Off(), 0);
    EXPECT_EQ(board::RegRead32(0x01E260B4), 0x8001u);
    EXPECT_EQ(field.On(), 0);
    EXPECT_EQ(board::RegRead32(0x01E260B4), 0x8031u);

    g_OutBoardReset.On();
    g_OutPowerLed.On();
    g_OutErrorLed.Off();
  }));
  EXPECT_TRUE(b.gpio().Level(6 * 16 + 6));
  EXPECT_FALSE(b.gpio().Level(6 * 16 + 8));
  EXPECT_TRUE(b.gpio().Level(6 * 16 + 5));
}

// Runs as the interrupt handler and writes the same output register as the task.
void TurnOnFan3() { g_OutFan3.On(); }

TEST(Ports, WordOutputChangeIsAtomicAgainstAnInterrupt) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  int reads = 0;
  b.fpga().OnRead(kFpgaOutputs, [&]() -> uint16_t {
    // Raised once, during the first read of the register. The handler's own read goes through this
    // hook as well and must not raise the event again.
    if (reads++ == 0) b.aintc().Raise(drvtest::kTestEvent);
    return b.fpga().Stored(kFpgaOutputs);
  });
  ASSERT_TRUE(bench.Run([&] {
    drvtest::InstallTestHandler(TurnOnFan3);
    EXPECT_EQ(g_OutFan0.On(), 0);
    EXPECT_EQ(g_OutRibbonCrutch.Write(1), 0);
    EXPECT_EQ(g_OutFan3.Off(), 0);
    // A caller with interrupts masked keeps them masked.
    DisableIrq();
    g_OutFan1.On();
    // The write masks interrupts for its own change, so it has to restore the state it found
    // instead of simply enabling them at the end.
    EXPECT_TRUE(vcpu::TheCpu().IrqMasked());
    EnableIrq();
  }));
  EXPECT_GE(reads, 2);
  // Fan 0, fan 1 and the ribbon output are still on, and fan 3 was switched off last, which leaves
  // the three bits of 0x13.
  EXPECT_EQ(b.fpga().Stored(kFpgaOutputs), 0x13);
}

}  // namespace
