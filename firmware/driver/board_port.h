// The kernel's board port: system initialisation (translation table, IRQ
// entry, console port, interrupt controller), interrupt definition, console
// character output, the serial-port layer under the kernel's serial driver,
// the system exit that resets the board through the watchdog, and the sleep
// routine that keeps the SDRAM in self-refresh until an interrupt.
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

// Serial-port layer for the kernel's serial driver: ports 1 and 2, both on
// the console's UART, polled.
constexpr uint32_t kSerialPorts = 2;
struct SSerialPort;
// Sets both ports' control blocks up, closed.
void SioInitialize();
// Programs the port's UART as at system initialisation and keeps the
// driver's record of the port; null for a port other than 1 and 2.
SSerialPort* SioOpenPort(ID portid, VP_INT driver_record);
void SioClosePort(SSerialPort* port);
bool SioPortIsOpen(ID portid);
// Sends c if the transmit holding register is free; false when it is not.
bool SioSendChar(SSerialPort* port, char c);
// The character received, or -1 when none waits.
int32_t SioReceiveChar(SSerialPort* port);
// The callbacks the driver asks for: the UART's interrupt when the
// transmitter can take a character, or when one was received.
constexpr uint32_t kSioTransmitCallback = 1;
constexpr uint32_t kSioReceiveCallback = 2;
void SioEnableCallback(SSerialPort* port, uint32_t callback);
void SioDisableCallback(SSerialPort* port, uint32_t callback);
void SioEnableCallbacks(SSerialPort* port);  // both
void SioDisableCallbacks(SSerialPort* port);

// Puts the SDRAM into self-refresh and waits for an interrupt; the
// interrupt's entry brings the SDRAM back before anything touches it. Call
// with interrupts able to wake the processor.
void SleepInInternalRam();

// Handlers of the console port and of UART2: both do nothing (the console is
// written polled).
void IsrConsoleUart();
void IsrUart2();

// The first-level translation table built at start-up in SDRAM.
constexpr uint32_t kTranslationTable = 0xC0000000;
