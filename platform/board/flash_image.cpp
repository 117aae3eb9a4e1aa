#include "platform/board/flash_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/board/head_table_items.h"
#include "platform/board/spi_nor_flash.h"

namespace board {
namespace flash_image {
namespace {

constexpr uint32_t kFpgaOffset = kFpgaAddress - kMainAddress;
constexpr uint32_t kCoprocessorOffset = kCoprocessorAddress - kMainAddress;
constexpr uint32_t kProgramBytes = 4096;
constexpr uint32_t kBalanceBytes = 2;  // the last word of a package makes its sum check

// Table data layout.
constexpr uint32_t kTableDataOffset = 0x100;
constexpr uint16_t kTableFormat = 0x0401;
constexpr uint32_t kItemSizesOffset = 1024;
constexpr uint32_t kSetZeroOffset = 2048;
constexpr uint32_t kSetStride = 8192;
constexpr uint32_t kSetWords = 256;
constexpr uint32_t kHeadTableWords = 480;
constexpr uint32_t kItemCount = kFirstHeadItem + kHeadItems;
constexpr uint32_t kHeadItemsOffset = 4096;  // in a set

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  Put16(bytes, at, static_cast<uint16_t>(value));
  Put16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

void PutText(std::vector<uint8_t>& bytes, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}

std::string Hex2(uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// A 64-byte program header: data offset, name, type and date.
std::vector<uint8_t> Header(size_t size, uint16_t data_offset, const std::string& name, const std::string& type) {
  std::vector<uint8_t> header(size, 0);
  Put16(header, 0, data_offset);
  PutText(header, 2, name, 8);
  PutText(header, 10, type, 16);
  PutText(header, 32, "2024/01/15", 10);
  return header;
}

std::vector<uint8_t> Pattern(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

uint32_t Fold(uint32_t sum) {
  sum = (sum & 0xFFFF) + (sum >> 16);
  return (sum & 0xFFFF) + (sum >> 16);
}

// The package's words added into 32 bits, carries beyond bit 31 lost.
uint32_t RawPackageSum(const std::vector<uint8_t>& package) {
  const uint32_t offset = package[0] | package[1] << 8;
  const uint32_t length = package[48] | package[49] << 8 | package[50] << 16 | static_cast<uint32_t>(package[51]) << 24;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < length; i += 2) {
    const uint32_t low = package[offset + i];
    const uint32_t high = i + 1 < length ? package[offset + i + 1] : 0;
    sum += low | high << 8;
  }
  return sum;
}

}  // namespace

std::vector<uint8_t> BuildMainPackage(const MainPackageSpec& spec) {
  const size_t size = kCoprocessorOffset + kCoprocessorSize + kBalanceBytes;
  std::vector<uint8_t> package = Header(kHeaderSize, kHeaderSize, "MAIN", spec.type);
  package.resize(size, 0xFF);
  PutText(package, 26, Hex2(spec.major), 2);
  PutText(package, 28, Hex2(spec.minor), 2);
  Put32(package, 48, static_cast<uint32_t>(size - kHeaderSize));

  const std::vector<uint8_t> program = Pattern(kProgramBytes, spec.major << 8 | spec.minor);
  std::copy(program.begin(), program.end(), package.begin() + kHeaderSize);
  Put32(package, kFpgaOffset, static_cast<uint32_t>(spec.bitstream.size()));
  std::copy(spec.bitstream.begin(), spec.bitstream.end(), package.begin() + kFpgaOffset + 4);
  std::copy_n(spec.coprocessor.begin(), std::min<size_t>(spec.coprocessor.size(), kCoprocessorSize),
              package.begin() + kCoprocessorOffset);

  // Balance the sum with the last word.
  Put16(package, size - kBalanceBytes, 0);
  const uint32_t partial = RawPackageSum(package);
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    if (Fold(partial + word) == 0xFFFF) {
      Put16(package, size - kBalanceBytes, static_cast<uint16_t>(word));
      break;
    }
  }
  return package;
}

std::vector<uint8_t> BuildBootHeader(uint8_t major, uint8_t minor) {
  std::vector<uint8_t> header = Header(kHeaderSize, kHeaderSize, "BOOT", "PXR-R7710 BOOT");
  PutText(header, 26, Hex2(major), 2);
  PutText(header, 28, Hex2(minor), 2);
  return header;
}

std::vector<uint8_t> BuildTableImage(const TableSpec& spec) {
  const uint32_t data_length = kSetZeroOffset + spec.set_count * kSetStride;
  std::vector<uint8_t> image = Header(kTableDataOffset + data_length, kTableDataOffset, "TABLE", "PXR-R7710 TABLE");
  for (int i = 0; i < 3; ++i) image[26 + 2 * i] = spec.version[i];
  Put16(image, 64, kTableFormat);
  Put32(image, 128, kSetStride);
  Put32(image, 132, spec.set_count);
  Put32(image, 140, data_length);
  Put32(image, 144, kItemCount);  // the head table, then the head-control items from 7
  Put32(image, 148, kSetZeroOffset);

  const size_t data = kTableDataOffset;
  Put32(image, data, kSetWords * 4);
  Put32(image, data + kItemSizesOffset, kHeadTableWords * 4);
  for (uint32_t item = kFirstHeadItem; item < kItemCount; ++item) {
    Put32(image, data + 4 * item, kHeadItemsOffset + (item - kFirstHeadItem) * kHeadItemBytes);
    Put32(image, data + kItemSizesOffset + 4 * item, kHeadItemBytes);
  }
  const std::vector<uint8_t> head_items = HeadItems();
  for (uint32_t set = 0; set < spec.set_count; ++set) {
    const size_t start = data + kSetZeroOffset + set * kSetStride;
    for (uint32_t word = 0; word < kSetWords + kHeadTableWords; ++word) {
      Put32(image, start + 4 * word, spec.seed * 0x10000 + set * 0x1000 + word);
    }
    std::copy(head_items.begin(), head_items.end(), image.begin() + static_cast<std::ptrdiff_t>(start + kHeadItemsOffset));
  }
  Put16(image, 42, ImageChecksum(image.data() + data, data_length));
  return image;
}

std::vector<uint8_t> DefaultCoprocessorProgram() {
  std::vector<uint8_t> program = Pattern(kCoprocessorSize, 0x430);
  // Interrupt vectors at 0xFFE0-0xFFFF, the reset vector last: all point
  // into the program at 0xF800.
  for (uint32_t i = 0; i < 16; ++i) {
    const uint16_t target = static_cast<uint16_t>(0xF800 + 0x40 * i);
    Put16(program, kCoprocessorSize - 32 + 2 * i, i == 15 ? uint16_t{0xF800} : target);
  }
  return program;
}

std::vector<uint8_t> DefaultCoprocessorCalibration() { return Pattern(256, 0xCA1); }

uint16_t PackageSum(const std::vector<uint8_t>& package) { return static_cast<uint16_t>(Fold(RawPackageSum(package))); }

uint16_t ImageChecksum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) {
    sum += static_cast<uint32_t>(data[i] | data[i + 1] << 8);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<uint16_t>(~sum);
}

void ProgramFactoryImages(SpiNorFlash& flash, const MainPackageSpec& main, const TableSpec& table) {
  flash.Load(kBootAddress, BuildBootHeader(main.major, main.minor));
  flash.Load(kMainAddress, BuildMainPackage(main));
  flash.Load(kTableAddress, BuildTableImage(table));
  ProgramHeadTuningMarker(flash);
}

}  // namespace flash_image
}  // namespace board
