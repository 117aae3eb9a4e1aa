// Input and output port bits: a bit mask within one register, of the FPGA's
// 16-bit registers (Word ports) or of the GPIO controller's 32-bit data
// registers (Long ports). Inputs are read with a software debounce; each
// class keeps a table of the registers its ports use.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

// One register of a port table.
struct SPortTableEntry {
  uint32_t ulRegister;  // 0: a free entry (and the end of the list)
  uint32_t ulMask;      // OR of the masks of the ports on the register
  uint32_t ulLatched;   // the register's last consistent reading (input tables)
};
static_assert(sizeof(SPortTableEntry) == 12, "port table entry is three words");

class CPortTable {
 public:
  static constexpr uint32_t kEntries = 16;

  CPortTable();
  // Enters a port's register and mask: the index of the register's entry,
  // or -1 when the table holds 16 other registers.
  int32_t Register(uint32_t address, uint32_t mask);
  SPortTableEntry& Entry(uint32_t index) { return m_asEntries[index]; }

 private:
  SPortTableEntry m_asEntries[kEntries];
};

class COutPortTableWord : public CPortTable {};
class COutPortTableLong : public CPortTable {};
class CInPortTableWord : public CPortTable {};
class CInPortTableLong : public CPortTable {};

extern COutPortTableWord& g_OutPortTableWord;
extern COutPortTableLong& g_OutPortTableLong;
extern CInPortTableWord& g_InPortTableWord;
extern CInPortTableLong& g_InPortTableLong;
// A second table of each input class, built after every other object; no
// port registers in them.
extern CInPortTableLong& g_InPortTableLong2;
extern CInPortTableWord& g_InPortTableWord2;

class CInputPort {
 public:
  // Value results go through the pointer; the field is shifted down to bit 0.
  // The port's field of its register's latched value: 0, or -1 for an
  // empty mask.
  virtual int32_t ReadLatched(uint32_t* value);
  // One debounce attempt: 0 stable, 1 still changing, -1 changing for
  // longer than the give-up time, -2 for a mask without a bit in the
  // register.
  virtual int32_t ReadOnce(uint32_t* value);
  // Repeats ReadOnce while the input is changing: 0, -1 or -2.
  virtual int32_t ReadStable(uint32_t* value);
  // Latches every register of the class's table: 0, or -1 for a register
  // that never gave three equal readings in five attempts.
  virtual int32_t Refresh();

  void Reset() { m_ulChanging = 0; }

 protected:
  CInputPort(uint32_t address, uint32_t mask, CPortTable& table);

  int32_t Debounce(unsigned width, uint32_t* value);
  int32_t ReadUntilSettled(uint32_t* value);
  static int32_t Latch(CPortTable& table, unsigned width);
  int32_t LatchedField(CPortTable& table, unsigned width, uint32_t* value) const;

 private:
  uint32_t m_ulChanging;     // 1 while the give-up time runs
  uint32_t m_ulChangeStart;  // ms tick at which the changing began
  uint32_t m_ulGiveUpMs;
  uint32_t m_ulLastRead;   // ms tick of the latest ReadOnce
  uint32_t m_ulForgetMs;   // a pause longer than this forgets the changing
  uint32_t m_ulSpacingMs;  // between the third and fourth samples
  uint32_t m_ulRegister;
  uint32_t m_ulMask;
  uint32_t m_ulIndex;  // entry in the class's table
};

class CInputPortWord : public CInputPort {
 public:
  CInputPortWord(uint32_t address, uint32_t mask);
  int32_t ReadLatched(uint32_t* value) override;
  int32_t ReadOnce(uint32_t* value) override;
  int32_t ReadStable(uint32_t* value) override;
  int32_t Refresh() override;
};

class CInputPortLong : public CInputPort {
 public:
  CInputPortLong(uint32_t address, uint32_t mask);
  int32_t ReadLatched(uint32_t* value) override;
  int32_t ReadOnce(uint32_t* value) override;
  int32_t ReadStable(uint32_t* value) override;
  int32_t Refresh() override;
};

class COutputPort {
 public:
  virtual int32_t On();
  virtual int32_t Off();
  // Puts the value into the field (shifted up to the mask's lowest bit,
  // cut to the field): 0, or -1 for an empty mask.
  virtual int32_t Write(uint32_t value);

 protected:
  COutputPort(uint32_t address, uint32_t mask, CPortTable& table);

  // The field's bits for a value; false for an empty mask.
  bool Place(uint32_t value, unsigned width, uint32_t* bits) const;

  uint32_t m_ulRegister;
  uint32_t m_ulMask;
  uint32_t m_ulIndex;  // entry in the class's table
};

// FPGA output register: a read-modify-write with interrupts masked.
class COutputPortWord : public COutputPort {
 public:
  COutputPortWord(uint32_t address, uint32_t mask);
  int32_t On() override;
  int32_t Off() override;
  int32_t Write(uint32_t value) override;

 private:
  void Modify(uint32_t bits);
};

// GPIO output-data register: driven through the bank pair's set and clear
// registers, so no writer reverts another's bits.
class COutputPortLong : public COutputPort {
 public:
  COutputPortLong(uint32_t address, uint32_t mask);
  int32_t On() override;
  int32_t Off() override;
  int32_t Write(uint32_t value) override;
};

// The port objects of the board, in construction order.
extern CInputPortWord& g_InHeadType;  // head-type option strap
extern CInputPortWord& g_InHeadProllL;
extern CInputPortWord& g_InHeadProllR;
extern CInputPortWord& g_InCutterR;
extern CInputPortWord& g_InCutterL;
extern CInputPortWord& g_InRibEncSrc;
extern CInputPortWord& g_InProllEnc;
#if !MODEL_5310
extern CInputPortWord& g_InLeftSlitEnc;
extern CInputPortWord& g_InRightSlitEnc;
extern CInputPortWord& g_InLeftSlitPosi;
extern CInputPortWord& g_InRightSlitPosi;
extern CInputPortWord& g_InSlitPinchUp;
extern CInputPortWord& g_InSlitPinchDown;
extern CInputPortWord& g_InStartupOption;  // read once at start-up
#endif
extern COutputPortWord& g_OutFan0;
extern COutputPortWord& g_OutFan1;
extern COutputPortWord& g_OutFan2;
extern COutputPortWord& g_OutFan3;
extern COutputPortWord& g_OutRibbonCrutch;
extern COutputPortLong& g_OutMotorEnable;
extern CInputPortLong& g_InGp0_2;
extern CInputPortLong& g_InGp0_3;
extern CInputPortLong& g_InGp0_4;
extern COutputPortLong& g_OutGp0_5;
extern COutputPortLong& g_OutGp0_6;
extern COutputPortLong& g_OutGp0_7;  // follows the start-up option input
extern CInputPortLong& g_InGp0_8;
extern COutputPortLong& g_OutGp0_9;
extern COutputPortLong& g_OutGp0_10;
extern COutputPortLong& g_OutGp0_11;
extern COutputPortLong& g_OutGp0_12;
extern COutputPortLong& g_OutGp0_13;
extern CInputPortLong& g_InGp0_14;
extern CInputPortLong& g_InGp0_15;
extern COutputPortLong& g_OutGp1_6;
extern COutputPortLong& g_OutGp1_7;
extern COutputPortLong& g_OutGp1_9;
extern COutputPortLong& g_OutGp1_10;
extern COutputPortLong& g_OutGp1_11;
extern COutputPortLong& g_OutGp1_12;
extern COutputPortLong& g_OutGp1_13;
extern COutputPortLong& g_OutGp1_14;
extern CInputPortLong& g_InFrontLockL;
extern COutputPortLong& g_OutGp2_6;  // co-processor line
extern CInputPortLong& g_InFrontLockR;
extern COutputPortLong& g_OutGp2_12;            // co-processor line
extern COutputPortLong& g_OutEepSelectMainPcb;  // low selects the "Main PCB" EEPROM
extern COutputPortLong& g_OutEepSelectEeprom;   // low selects the "EEPROM" EEPROM
extern COutputPortLong& g_OutPhotoSensorLed;    // lit when low
extern COutputPortLong& g_OutGp6_1;             // power-save line
extern CInputPortLong& g_InGp6_2;
extern COutputPortLong& g_OutGp6_3;  // power-save line
extern CInputPortLong& g_InGp6_4;
extern COutputPortLong& g_OutBoardReset;  // active low
extern COutputPortLong& g_OutPowerLed;
extern COutputPortLong& g_OutGp6_7;
extern COutputPortLong& g_OutErrorLed;
extern COutputPortLong& g_OutGp6_9;
extern COutputPortLong& g_OutGp6_10;
extern COutputPortLong& g_OutGp6_11;
extern COutputPortLong& g_OutGp6_12;  // on: power save off
extern CInputPortLong& g_InSwitch0;
extern CInputPortLong& g_InSwitch1;
extern CInputPortLong& g_InSwitch2;
extern CInputPortLong& g_InSwitch3;
extern COutputPortLong& g_OutGp8_1;
extern CInputPortLong& g_InGp8_2;
extern COutputPortLong& g_OutGp8_7;
extern CInputPortLong& g_InGp8_10;
extern COutputPortLong& g_OutHeadVoltage;
extern COutputPortLong& g_OutGp8_12;
extern CInputPortLong& g_InGp8_13;
extern COutputPortLong& g_OutGp8_14;
extern CInputPortLong& g_InGp8_15;
