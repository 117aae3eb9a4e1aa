// The serial link to the co-processor's ROM bootstrap loader on UART0
// (9600 baud, 8 data bits, even parity, one stop bit, polled), with the five
// loader commands the firmware uses. The co-processor must have been put
// into its loader by its test and reset lines first.
#pragma once

#include <cstdint>

constexpr uint32_t kBslPasswordSize = 32;
constexpr uint32_t kBslMaxBlock = 250;

// UART0 set-up for the loader; 0, or -1 when its power transition did not
// finish.
int32_t BslUartInit();
// One byte out, waiting for the transmitter (up to four 1000 ms waits); 0 or -1.
int32_t BslSendByte(uint8_t byte);
// One received byte if there is one: 0, else -1.
int32_t BslReceiveByte(uint8_t* byte);
// Sends the synchronisation character and takes the loader's
// acknowledgement: 0, -1 (not sent), -2 (no answer within 1000 ms), -3
// (another answer).
int32_t BslSync();

// The commands: 0, -1 when the synchronisation failed, -2 when the command
// failed (not sent, no answer within 1000 ms, refused, or a read answer
// whose checksum does not check). Bytes beyond the chip's 64 KiB address
// space are refused with -2 before anything is sent.
int32_t BslUnlock(const uint8_t* password);
int32_t BslWriteBlock(const uint8_t* source, uint32_t count, uint32_t address);
int32_t BslReadBlock(uint8_t* destination, uint32_t count, uint32_t address);
// Erases the segment holding the address, then waits 500 ms whatever the
// loader answered.
int32_t BslErase(uint32_t address);
