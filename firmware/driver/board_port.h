// The kernel's board port: system initialisation (translation table, console
// port, interrupt controller), interrupt definition, console character
// output, and the system exit that resets the board through the watchdog.
#pragma once

#include <cstdint>

#include "platform/kernel/itron.h"

constexpr uint32_t kMaxIntNum = 95;  // events 0-94 of the interrupt controller

extern FP g_IntHandlerTable[kMaxIntNum];

void BoardSysInitialize();
[[noreturn]] void BoardSysExit();
[[noreturn]] void WatchdogReset(uint32_t unused);
void BoardDefineInterrupt(INHNO inhno, FP handler);
void BoardPutChar(char c);

// Handlers of the console port and of UART2: both do nothing (the console is
// written polled).
void IsrConsoleUart();
void IsrUart2();

// The first-level translation table built at start-up in SDRAM.
constexpr uint32_t kTranslationTable = 0xC0000000;
