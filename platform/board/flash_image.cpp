/*
 * Builds the contents of a printer's SPI flash: a boot header, the main program package, the table
 * image and two copies of a tone-curve block, which ProgramFactoryImages loads at their addresses.
 * The builders fill byte vectors with headers, generated patterns and caller-given parts, and
 * write numbers little-endian through Put16 and Put32. Those with a sum or checksum compute it
 * after the bytes it covers are final. The generated patterns follow from their seeds alone, so
 * they come out the same on each build.
 */
#include "platform/board/flash_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/board/fpga_config.h"
#include "platform/board/head_table_items.h"
#include "platform/board/spi_nor_flash.h"

namespace board {
namespace flash_image {
namespace {

// Offsets within the package, which starts with its header at kMainAddress.
constexpr uint32_t kFpgaOffset = kFpgaAddress - kMainAddress;
constexpr uint32_t kCoprocessorOffset = kCoprocessorAddress - kMainAddress;
constexpr uint32_t kProgramBytes = 4096;
// Where a header names its program.
constexpr uint32_t kNameOffset = 2;
constexpr uint32_t kNameLength = 8;

// Table data layout.
constexpr uint32_t kItemSizesOffset = 1024;
constexpr uint32_t kSetZeroOffset = 2048;
constexpr uint32_t kSetWords = 256;
constexpr uint32_t kMaxItems = 256;
constexpr uint32_t kHeadTableWords = 480;
constexpr uint32_t kCurveEntries = 256;
constexpr uint32_t kTable266Words = 266;
// Words 0-4 of every set: the paper's speed while a plane prints. A line
// each 1000 us at full speed (the head's line time too), from a line each
// 3000 us, over 60 ms up and 120 ms down: the feed is up to speed within
// the shortest front margin, the overcoat's 45 lines and its 6 lines in
// (the ramp up takes about 40 lines).
constexpr uint32_t kPrintSpeedWords[] = {1000, 3000, 3000, 60, 120};

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  Put16(bytes, at, static_cast<uint16_t>(value));
  Put16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

// Text shorter than the field is padded with spaces and longer text is cut, with no terminator.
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
  PutText(header, kNameOffset, name, kNameLength);
  PutText(header, 10, type, 16);
  PutText(header, 32, "2024/01/15", 10);
  return header;
}

// A linear congruential generator: the 32-bit state wraps and its top byte is taken, so equal
// seeds give equal bytes.
std::vector<uint8_t> Pattern(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

// Adds the carries back into 16 bits. One step is not enough: 0xFFFFFFFF gives 0x1FFFE first and
// 0xFFFF after the second.
uint32_t Fold(uint32_t sum) {
  sum = (sum & 0xFFFF) + (sum >> 16);
  return (sum & 0xFFFF) + (sum >> 16);
}

// The package's words added into 32 bits, carries beyond bit 31 lost.
uint32_t RawPackageSum(const std::vector<uint8_t>& package) {
  // Offset and length come from the package's own header, so both fields have to be set beforehand
  // and the vector has to hold that many bytes.
  const uint32_t offset = package[0] | package[1] << 8;
  const uint32_t length = package[48] | package[49] << 8 | package[50] << 16 | static_cast<uint32_t>(package[51]) << 24;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < length; i += 2) {
    const uint32_t low = package[offset + i];
    // An odd last byte is summed as a word with a zero high byte.
    const uint32_t high = i + 1 < length ? package[offset + i + 1] : 0;
    sum += low | high << 8;
  }
  return sum;
}

// Copies what of `bytes` fits into `image` from `at`.
void PutInside(std::vector<uint8_t>& image, size_t at, const std::vector<uint8_t>& bytes) {
  if (at >= image.size()) return;
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size() - at), image.begin() + at);
}

std::vector<uint8_t> Words16(size_t count, const std::function<uint16_t(size_t)>& word) {
  std::vector<uint8_t> bytes(2 * count);
  for (size_t i = 0; i < count; ++i) Put16(bytes, 2 * i, word(i));
  return bytes;
}

uint32_t Align4(size_t n) { return static_cast<uint32_t>((n + 3) & ~size_t{3}); }

}  // namespace

std::vector<TableItem> StandardTableItems() {
  std::vector<TableItem> items = {
      {0,
       [](uint32_t seed, uint32_t set) {
         // The value follows from its place: seed 1, set 2, word 3 give 0x1203.
         return Words16(kHeadTableWords,
                        [=](size_t w) { return static_cast<uint16_t>(seed * 0x1000 + set * 0x100 + w); });
       }},
      {2,
       [](uint32_t seed, uint32_t set) {
         return Words16(kCurveEntries, [=](size_t i) { return static_cast<uint16_t>(i * 64 + set * 2 + seed % 8); });
       }},
  };
  // The image-processing items the printer passes to the host (and the
  // head's 266-word table, item 1): patterns that differ by item and set.
  const auto pattern = [](uint32_t number, size_t words) {
    return TableItem{number, [number, words](uint32_t seed, uint32_t set) {
                       return Words16(words, [=](size_t w) {
                         return static_cast<uint16_t>(number * 0x0800 + seed * 0x80 + set * 0x10 + w);
                       });
                     }};
  };
  for (const auto& [number, words] : std::vector<std::pair<uint32_t, size_t>>{{1, kTable266Words},
                                                                              {3, 64},
                                                                              {4, kCurveEntries},
                                                                              {5, kCurveEntries},
                                                                              {6, kCurveEntries},
                                                                              {21, 32},
                                                                              {22, 128}}) {
    items.push_back(pattern(number, words));
  }
  for (TableItem& item : HeadTableItems()) items.push_back(std::move(item));
  return items;
}

std::vector<uint8_t> BuildMainPackage(const MainPackageSpec& spec) {
  // Without a given length the package ends exactly where the coprocessor area does.
  const uint32_t length = spec.length != 0 ? spec.length : kCoprocessorOffset + kCoprocessorSize - kHeaderSize;
  std::vector<uint8_t> package = Header(kHeaderSize, kHeaderSize, "MAIN", spec.type);
  package.resize(kHeaderSize + length, 0xFF);
  PutText(package, 26, Hex2(spec.major), 2);
  PutText(package, 28, Hex2(spec.minor), 2);
  Put32(package, 48, length);

  // The parts go over the 0xFF fill in this order, later ones on top, and PutInside cuts whatever
  // a shorter package has no room for. The version seeds the program, so its bytes change with the
  // version.
  PutInside(package, kHeaderSize, Pattern(kProgramBytes, spec.major << 8 | spec.minor));
  std::vector<uint8_t> fpga(4);
  Put32(fpga, 0, static_cast<uint32_t>(spec.bitstream.size()));
  fpga.insert(fpga.end(), spec.bitstream.begin(), spec.bitstream.end());
  PutInside(package, kFpgaOffset, fpga);
  PutInside(
      package, kCoprocessorOffset,
      std::vector<uint8_t>(spec.coprocessor.begin(),
                           spec.coprocessor.begin() + std::min<size_t>(spec.coprocessor.size(), kCoprocessorSize)));

  // Balance the sum with the word after the program (the last whole word
  // of a shorter package).
  const size_t balance = kHeaderSize + std::min<size_t>(kProgramBytes, (length - 2) & ~1u);
  // Cleared first so that the partial sum leaves this word out. For a partial sum of 0x12345 the
  // search ends at 0xDCB9: the total 0x1FFFE folds to 0xFFFF.
  Put16(package, balance, 0);
  const uint32_t partial = RawPackageSum(package);
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    if (Fold(partial + word) == 0xFFFF) {
      Put16(package, balance, static_cast<uint16_t>(word));
      break;
    }
  }
  return package;
}

std::string BootProgramName(int model) { return model == 5310 ? "P5573100" : "P5586700"; }

// Compares the name in the flash's boot header with those of the two known models; 0 means neither
// matched.
int BootProgramModel(const SpiNorFlash& flash) {
  const std::vector<uint8_t> name = flash.Contents(kBootAddress + kNameOffset, kNameLength);
  for (const int model : {5360, 5310}) {
    if (std::string(name.begin(), name.end()) == BootProgramName(model)) return model;
  }
  return 0;
}

// Each model's current program, as new as the newest EEPROM parameter its
// printer keeps: a parameter newer than the program that last ran takes its
// default again at every start-up.
uint16_t FactoryMainVersion(int model) { return model == 5310 ? 0x0318 : 0x0437; }

MainPackageSpec FactoryMainPackage(int model) {
  MainPackageSpec main;
  // The version's two bytes: 0x0437 gives major 0x04 and minor 0x37, which the package header
  // spells as the texts 04 and 37.
  main.major = static_cast<uint8_t>(FactoryMainVersion(model) >> 8);
  main.minor = static_cast<uint8_t>(FactoryMainVersion(model));
  main.bitstream = FpgaConfig::DefaultBitstream();
  main.coprocessor = DefaultCoprocessorProgram();
  return main;
}

std::vector<uint8_t> BuildBootHeader(const std::string& name, uint8_t major, uint8_t minor) {
  std::vector<uint8_t> header = Header(kHeaderSize, kHeaderSize, name, "PXR-R7710 BOOT");
  PutText(header, 26, Hex2(major), 2);
  PutText(header, 28, Hex2(minor), 2);
  return header;
}

std::vector<uint8_t> BuildTableImage(const TableSpec& spec) {
  // One more than the highest item number, so numbers left out still get an offset and a size
  // entry.
  uint32_t item_count = 0;
  for (const TableItem& item : spec.items) item_count = std::max(item_count, item.number + 1);
  // Each set: its words, then the items one after the other; an item that
  // is not given has no bytes.
  std::vector<uint32_t> offsets(item_count, kSetWords * 4), sizes(item_count, 0);
  uint32_t stride = kSetWords * 4;
  for (const TableItem& item : spec.items) {
    offsets[item.number] = stride;
    // Measured on set 0 and used for all sets, so an item's contents need the same size in each
    // set; a larger one would run into whatever follows it.
    sizes[item.number] = static_cast<uint32_t>(item.contents(spec.seed, 0).size());
    // The padding counts in the stride but not in the recorded size: 5 bytes advance the stride by
    // 8.
    stride += Align4(sizes[item.number]);
  }
  const uint32_t sets_end = kSetZeroOffset + spec.set_count * stride;
  // pad_to counts the whole image, header part included. The test keeps the unsigned subtraction
  // from wrapping when it is smaller.
  const uint32_t data_length = std::max(sets_end, spec.pad_to > kTableDataOffset ? spec.pad_to - kTableDataOffset : 0);
  std::vector<uint8_t> image = Header(kTableDataOffset + data_length, kTableDataOffset, "TABLE", "PXR-R7710 TABLE");
  for (int i = 0; i < 3; ++i) image[26 + 2 * i] = spec.version[i];
  Put16(image, 64, spec.format);
  Put32(image, 128, stride);
  Put32(image, 132, spec.set_count);
  Put32(image, 140, data_length);
  Put32(image, 144, item_count);
  Put32(image, 148, kSetZeroOffset);

  const size_t data = kTableDataOffset;
  // Two parallel arrays with room for 256 entries, 1024 bytes each, ahead of the first set at
  // 2048. The offsets count from the start of a set.
  for (uint32_t n = 0; n < item_count; ++n) {
    Put32(image, data + 4 * n, offsets[n]);
    Put32(image, data + kItemSizesOffset + 4 * n, sizes[n]);
  }
  for (uint32_t set = 0; set < spec.set_count; ++set) {
    const size_t start = data + kSetZeroOffset + set * stride;
    for (uint32_t word = 0; word < kSetWords; ++word) {
      const bool speed = word < std::size(kPrintSpeedWords);
      // Words after the speed words carry their place: seed 1, set 2, word 7 give 0x12007.
      Put32(image, start + 4 * word, speed ? kPrintSpeedWords[word] : spec.seed * 0x10000 + set * 0x1000 + word);
    }
    for (const TableItem& item : spec.items)
      PutInside(image, start + offsets[item.number], item.contents(spec.seed, set));
  }
  // Faults are patched into an otherwise complete image. This comes before the checksum because
  // the item offset fault changes a word inside the summed data, and that image is still meant to
  // have a matching checksum.
  switch (spec.fault) {
    case TableFault::kNone:
    case TableFault::kChecksum: break;
    case TableFault::kTooLong: Put32(image, 140, kTableImageLimit - kTableDataOffset + 1); break;
    case TableFault::kSetsBeyondData: Put32(image, 132, spec.set_count + 1); break;
    case TableFault::kItemOffsetBeyondStride: Put32(image, data, stride); break;
    case TableFault::kTooManyItems: Put32(image, 144, kMaxItems + 1); break;
  }
  // Uses the real data_length, not the header field, which the length fault has overwritten by
  // now.
  uint16_t checksum = ImageChecksum(image.data() + data, data_length);
  if (spec.fault == TableFault::kChecksum) checksum ^= 1;
  Put16(image, 42, checksum);
  return image;
}

std::vector<uint8_t> BuildToneCurveBlock() {
  // 24 curves times 3 times 256 words are 36864 bytes (0x9000), which leaves 0x200 bytes of the
  // block for the texts, the per-curve words and the checksum.
  constexpr size_t kCurves = 24, kEntries = 256, kCurvesBytes = kCurves * 3 * kEntries * 2;
  std::vector<uint8_t> block(0x9200, 0xFF);
  for (size_t word = 0; word < kCurves * 3 * kEntries; ++word) {
    // Each run of 256 entries is a straight ramp from 0 to 255 * 64 = 16320.
    Put16(block, 2 * word, static_cast<uint16_t>(word % kEntries * 64));
  }
  PutText(block, kCurvesBytes, "VB5310", 16);
  PutText(block, kCurvesBytes + 16, "0002", 4);
  for (size_t curve = 0; curve < kCurves; ++curve) Put16(block, kCurvesBytes + 20 + 2 * curve, 0);
  // Covers the curves alone; the texts and words after them are outside the checksum.
  Put16(block, block.size() - 2, ImageChecksum(block.data(), kCurvesBytes));
  return block;
}

std::vector<uint8_t> CoprocessorProgram(uint8_t release) {
  std::vector<uint8_t> program = Pattern(kCoprocessorSize, 0x430u + release);
  // Interrupt vectors at 0xFFE0-0xFFFF, the reset vector last: all point
  // into the program at 0xF800.
  const uint16_t entry = static_cast<uint16_t>(0xF800 + 2 * release);
  // Vector i points 0x40 * i past the entry: for release 1 the entry is 0xF802 and vector 1 holds
  // 0xF842. Slot 15 holds the entry itself.
  for (uint32_t i = 0; i < 16; ++i) {
    const uint16_t target = static_cast<uint16_t>(entry + 0x40 * i);
    Put16(program, kCoprocessorSize - 32 + 2 * i, i == 15 ? entry : target);
  }
  return program;
}

std::vector<uint8_t> DefaultCoprocessorProgram() { return CoprocessorProgram(0); }

std::vector<uint8_t> DefaultCoprocessorCalibration() { return Pattern(256, 0xCA1); }

// BuildMainPackage balances its packages so that this gives 0xFFFF.
uint16_t PackageSum(const std::vector<uint8_t>& package) { return static_cast<uint16_t>(Fold(RawPackageSum(package))); }

uint16_t ImageChecksum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  // A last odd byte is left out here, unlike in RawPackageSum.
  for (size_t i = 0; i + 1 < length; i += 2) {
    sum += static_cast<uint32_t>(data[i] | data[i + 1] << 8);
    // One fold per word suffices: the sum is at most 0xFFFF + 0xFFFF = 0x1FFFE, which folds to
    // 0xFFFF.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<uint16_t>(~sum);
}

void ProgramFactoryImages(SpiNorFlash& flash, int model, const MainPackageSpec& main, const TableSpec& table) {
  // The boot header takes its version from the main package.
  flash.Load(kBootAddress, BuildBootHeader(BootProgramName(model), main.major, main.minor));
  flash.Load(kMainAddress, BuildMainPackage(main));
  flash.Load(kTableAddress, BuildTableImage(table));
  flash.Load(kToneCurveAddressA, BuildToneCurveBlock());
  flash.Load(kToneCurveAddressB, BuildToneCurveBlock());
  ProgramHeadTuningMarker(flash);
}

}  // namespace flash_image
}  // namespace board
