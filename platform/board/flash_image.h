// The images a printer's serial flash holds, built as the factory and the
// host's update files have them: the boot program's header at 0x0A0000, the
// main package at 0x100000 (program header, program, the FPGA bitstream with
// its length at 0x250000, the co-processor program at 0x290004, a package
// sum that checks) and the table data at 0x2E0000 (its header, item tables,
// parameter sets and checksum). Tests build their images here, faulty ones
// included.
#pragma once

#include <cstdint>
#include <functional>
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
constexpr uint32_t kToneCurveAddressA = 0x360000;  // the two copies of the tone curves
constexpr uint32_t kToneCurveAddressB = 0x370000;
constexpr uint32_t kMainPackageLimit = 0x1A0000;
constexpr uint32_t kTableImageLimit = 0x60000;
constexpr uint32_t kHeaderSize = 64;
constexpr uint32_t kTableHeaderSize = 152;
constexpr uint32_t kTableDataOffset = 0x100;
constexpr uint32_t kCoprocessorSize = 2048;

struct MainPackageSpec {
  std::string type = "PXR-R7710";
  uint8_t major = 0x01;  // written as two hexadecimal digits each
  uint8_t minor = 0x00;
  std::vector<uint8_t> bitstream;    // the FPGA's
  std::vector<uint8_t> coprocessor;  // the co-processor's main memory, 2048 bytes
  // Checked bytes after the header; 0: up to the end of the co-processor
  // program. A shorter package leaves out what lies beyond its end.
  uint32_t length = 0;
};

// One item of the table data: its number and its bytes in a parameter set.
struct TableItem {
  uint32_t number;
  std::function<std::vector<uint8_t>(uint32_t seed, uint32_t set)> contents;
};

// The items every parameter set carries: 0, the head table (480 16-bit
// words), 1, the head's 266-word table, 2, the density curve (256 16-bit
// entries, rising), 3-6, 21 and 22, the image-processing items, and 7-14,
// the head-control items (HeadTableItems).
std::vector<TableItem> StandardTableItems();

// What makes a table-data image faulty.
enum class TableFault {
  kNone,
  kChecksum,                // the header's checksum does not match the data
  kTooLong,                 // header and data declared longer than 0x60000 bytes
  kSetsBeyondData,          // one set more declared than the data holds
  kItemOffsetBeyondStride,  // item 0 starts where the next set does
  kTooManyItems,            // 257 items declared
};

struct TableSpec {
  uint8_t version[3] = {1, 0, 0};
  uint32_t set_count = 24;
  uint32_t seed = 1;  // varies the contents of the sets (all but the print speed)
  uint16_t format = 0x0401;
  std::vector<TableItem> items = StandardTableItems();
  // Total image bytes (header and data) when the data is to be padded;
  // 0: just the sets.
  uint32_t pad_to = 0;
  TableFault fault = TableFault::kNone;
};

// A package as the host sends it and as it sits in flash from 0x100000.
std::vector<uint8_t> BuildMainPackage(const MainPackageSpec& spec);
// The boot program's name, which tells the models apart.
std::string BootProgramName(int model);
// The model whose boot program the flash's boot header names (0: neither).
int BootProgramModel(const SpiNorFlash& flash);
// The main program version (major << 8 | minor) a new printer of the model
// leaves the factory with, and that main package.
uint16_t FactoryMainVersion(int model);
MainPackageSpec FactoryMainPackage(int model);
// The boot program's 64-byte header.
std::vector<uint8_t> BuildBootHeader(const std::string& name, uint8_t major, uint8_t minor);
// A table-data image: the header, the item offsets and sizes, and the
// parameter sets (256 32-bit words, then the items).
std::vector<uint8_t> BuildTableImage(const TableSpec& spec);

// The tone-curve block as a printer leaves the factory: 24 curves whose
// three planes are each the ramp 64 x level, the model text, version "00"
// "02", no curve replaced by the host, and the checksum of the curves.
std::vector<uint8_t> BuildToneCurveBlock();

// A co-processor program of the given release (its own code and interrupt
// vectors; the vectors are the loader's password) and calibration data.
std::vector<uint8_t> CoprocessorProgram(uint8_t release);
std::vector<uint8_t> DefaultCoprocessorProgram();
std::vector<uint8_t> DefaultCoprocessorCalibration();

// The package sum over a package's data, as the printer checks it: 0xFFFF
// for a package that checks.
uint16_t PackageSum(const std::vector<uint8_t>& package);
// The table data's image checksum over its data area.
uint16_t ImageChecksum(const uint8_t* data, size_t length);

// Writes the model's boot header, the main package, the table data and both
// tone-curve copies at their places, and the order to tune the head
// voltage, as the factory does.
void ProgramFactoryImages(SpiNorFlash& flash, int model, const MainPackageSpec& main, const TableSpec& table);

}  // namespace flash_image
}  // namespace board
