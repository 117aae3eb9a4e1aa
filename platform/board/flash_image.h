// The images a printer's serial flash holds, built as the factory and the
// host's update files have them: the boot program's header at 0x0A0000, the
// main package at 0x100000 (program header, program, the FPGA bitstream with
// its length at 0x250000, the co-processor program at 0x290004, a package
// sum that checks) and the table data at 0x2E0000 (its header, item tables,
// parameter sets and checksum). Tests build their images here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace board {

class SpiNorFlash;

namespace flash_image {

constexpr uint32_t kBootAddress = 0x0A0000;
constexpr uint32_t kMainAddress = 0x100000;
constexpr uint32_t kFpgaAddress = 0x250000;  // u32 length, then the bitstream
constexpr uint32_t kCoprocessorAddress = 0x290004;
constexpr uint32_t kTableAddress = 0x2E0000;
constexpr uint32_t kMainPackageLimit = 0x1A0000;
constexpr uint32_t kHeaderSize = 64;
constexpr uint32_t kTableHeaderSize = 152;
constexpr uint32_t kCoprocessorSize = 2048;

struct MainPackageSpec {
  std::string type = "PXR-R7710";
  uint8_t major = 0x01;  // written as two hexadecimal digits each
  uint8_t minor = 0x00;
  std::vector<uint8_t> bitstream;    // the FPGA's
  std::vector<uint8_t> coprocessor;  // the co-processor's main memory, 2048 bytes
};

struct TableSpec {
  uint8_t version[3] = {1, 0, 0};
  uint32_t set_count = 10;
  uint32_t seed = 1;  // varies the contents of the sets
};

// A package as the host sends it and as it sits in flash from 0x100000.
std::vector<uint8_t> BuildMainPackage(const MainPackageSpec& spec);
// The boot program's 64-byte header.
std::vector<uint8_t> BuildBootHeader(uint8_t major, uint8_t minor);
// A table-data image with `set_count` parameter sets of 256 words, item 0
// of 480 words (the head table) and the head-control items 7-14.
std::vector<uint8_t> BuildTableImage(const TableSpec& spec);

// A co-processor program (its reset vector set) and calibration data.
std::vector<uint8_t> DefaultCoprocessorProgram();
std::vector<uint8_t> DefaultCoprocessorCalibration();

// The package sum over a package's data, as the printer checks it: 0xFFFF
// for a package that checks.
uint16_t PackageSum(const std::vector<uint8_t>& package);
// The table data's image checksum over its data area.
uint16_t ImageChecksum(const uint8_t* data, size_t length);

// Writes the boot header, the main package and the table data at their
// places, and the order to tune the head voltage, as the factory does.
void ProgramFactoryImages(SpiNorFlash& flash, const MainPackageSpec& main, const TableSpec& table);

}  // namespace flash_image
}  // namespace board
