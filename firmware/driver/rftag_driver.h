// The RFID reader driver: the HF reader IC on its bit-banged 8-bit GPIO bus
// and the ISO 15693 tag of the ribbon. Every tag operation is a whole
// transaction with its own retries; a failing one re-initialises the reader.
#pragma once

#include <cstdint>

#include "firmware/driver/board_driver.h"

// The value written to the reader's ISO control register at every
// initialisation (2 normally; the RF-tag manager tries 6 once).
extern uint8_t g_ucRftagIsoControl;

// Control codes of rftag_driver_ioctl.
enum ERftagControl : uint32_t {
  kRftagInit = 0,
  kRftagPowerDown = 1,
  kRftagInventory = 17,       // a0: 8-byte UID out, a1: retries
  kRftagReadBlock = 18,       // a0: block, a1: 4 bytes out, a2: retries
  kRftagWriteBlock = 19,      // a0: block, a1: 4 bytes, a2: retries
  kRftagLockBlock = 20,       // a0: block, a1: retries
  kRftagBlockStatus = 21,     // a0: first of four blocks, a1: 4 status bytes out, a2: retries
  kRftagWriteTwoBlocks = 23,  // a0: first block, a1: 8 bytes, a2: retries
};

int32_t rftag_driver_open(uint32_t* handle);
// 0, -1 (a failed operation or a wrong handle) or -3 (an unknown code). A
// retry count r allows r + 1 attempts.
int32_t rftag_driver_ioctl(uint32_t handle, uint32_t code, BspWord* args);
// One reader register.
uint32_t RftagReadReg(uint32_t reg);
