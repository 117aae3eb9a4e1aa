// The co-processor's own program, kept equal to the image the main package
// carries at flash 0x290004, and the co-processor memory operations of the
// service menu. Everything goes through the co-processor's ROM bootstrap
// loader, entered on its test and reset lines.
#pragma once

#include <cstdint>

constexpr uint32_t kMspImageFlash = 0x290004;
constexpr uint32_t kMspMainSize = 2048;
constexpr uint32_t kMspInfoSize = 256;

// The loader's 32-byte password: the image's interrupt vectors (-1 when the
// flash cannot be read), or what an erased chip expects.
int32_t LoadBslPassword();
void SetBlankBslPassword();

// A main update erases the image the password is loaded from, so a cut
// update would leave nothing that opens the co-processor's program. The
// password of the program it runs is kept in a sector of its own, outside
// the main package.
constexpr uint32_t kKeptBslPasswordFlash = 0x2C0000;
// Keeps the loaded password, unless it is kept already: 0, or -1 when the
// flash cannot be read or written.
int32_t KeepBslPassword();

// The loader connection: entry puts the chip into its loader, exit restarts
// its program.
void EnterMspBsl();
void LeaveMspBsl();

// 1 when the co-processor does not answer after four resets, 0 when it does.
int32_t is_msp_brandnew();
// Within an open connection: 1 when main memory equals the image, 0 when
// not, -1 when it cannot be read.
int32_t is_msp_fw_data_match(const uint8_t* image);
// Within an open connection: 0, -1 (no image or more than 2048 bytes), -2
// (erase), -3 (write), -4 (read back), -5 (compare).
int32_t MspWriteMainMemory(const uint8_t* image, uint32_t length);
// The 2048-byte image from flash: 0 or -1.
int32_t ReadMspImage(uint8_t* buffer);
// Within an open connection: the information memory from the parameter
// backup when it is blank: 0, -1 (read), -2 (backup), -3 (write).
int32_t RestoreMspInfoMemory();

// Start-up: programs a co-processor that does not answer. 1 when it
// answers, 0 after programming, -1 to -6 for the failing step.
int32_t write_fw_to_msp();
// After a main update: brings the co-processor's program up to the new
// image, opening it with the loaded password, the kept one or the new
// image's vectors. 0, -1, -2, -4 or -5.
int32_t md_update_fw_to_msp_from_flash();

// Service operations, one connection each, retried once with the blank
// password: 0, -1 (password not loadable), -2 (unlock refused), -3 (second
// unlock refused), -4 (operation failed twice).
int32_t MspWriteInfoMemory(const uint8_t* buffer);
int32_t MspEraseInfoMemory();
int32_t MspEraseMainMemory();
int32_t MspReadInfoMemory(uint8_t* buffer, uint32_t* count);
int32_t MspReadMainMemory(uint8_t* buffer);
