// The flash images the tests and a fresh board use.
#include "platform/board/flash_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/board/board.h"

namespace {

namespace fi = board::flash_image;
using Bytes = std::vector<uint8_t>;

// Builds flash images from specs and checks their bytes: the main package, the table image with
// its faults, the co-processor program and the tone curve block. Each builder returns a byte
// vector, and Le32 and Le16 read fields from it at fixed offsets or at offsets the image itself
// gives. The last test also powers on the CPU, builds a board and reads the programmed images back
// from its SPI flash. In Le32 the top byte is widened to unsigned before its shift by 24, since a
// byte of 0x80 or more would reach the sign bit of an int.
uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// Nothing checks the index here, so at + 1 must lie inside the buffer; bytes 0x01, 0x04 give
// 0x0401.
uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

TEST(FlashImage, MainPackageChecksAndHoldsItsParts) {
  fi::MainPackageSpec spec;
  spec.major = 0x12;
  spec.minor = 0xAB;
  spec.bitstream = Bytes(1000, 0x5A);
  spec.coprocessor = fi::DefaultCoprocessorProgram();
  const Bytes package = fi::BuildMainPackage(spec);
  EXPECT_LE(package.size(), fi::kMainPackageLimit);
  EXPECT_EQ(std::string(package.begin() + 10, package.begin() + 19), "PXR-R7710");
  EXPECT_EQ(std::string(package.begin() + 26, package.begin() + 30), "12AB");
  EXPECT_EQ(Le16(package, 0), fi::kHeaderSize);
  EXPECT_EQ(Le32(package, 48), package.size() - fi::kHeaderSize);
  EXPECT_EQ(fi::PackageSum(package), 0xFFFF);

  // The package starts at kMainAddress in the flash, so the difference of the two addresses is an
  // index into the package. A four-byte length stands there, and the bitstream follows at + 4.
  const size_t fpga = fi::kFpgaAddress - fi::kMainAddress;
  EXPECT_EQ(Le32(package, fpga), 1000u);
  EXPECT_EQ(package[fpga + 4], 0x5A);
  const size_t copro = fi::kCoprocessorAddress - fi::kMainAddress;
  EXPECT_EQ(Bytes(package.begin() + copro, package.begin() + copro + fi::kCoprocessorSize), spec.coprocessor);

  Bytes spoiled = package;
  spoiled[100] ^= 1;
  EXPECT_NE(fi::PackageSum(spoiled), 0xFFFF);
}

TEST(FlashImage, ShorterAndOddPackagesStillCheck) {
  for (uint32_t length : {5000u, 5001u, 0x1A0001u}) {
    SCOPED_TRACE(length);
    fi::MainPackageSpec spec;
    spec.length = length;
    const Bytes package = fi::BuildMainPackage(spec);
    EXPECT_EQ(package.size(), fi::kHeaderSize + length);
    EXPECT_EQ(Le32(package, 48), length);
    EXPECT_EQ(fi::PackageSum(package), 0xFFFF);
  }
}

TEST(FlashImage, TableImageHasItsHeaderSetsItemsAndChecksum) {
  const Bytes image = fi::BuildTableImage({{3, 2, 1}, 10, 7});
  const uint16_t data = Le16(image, 0);
  EXPECT_GE(data, fi::kTableHeaderSize);
  EXPECT_EQ(Le16(image, 64), 0x0401);
  EXPECT_EQ((Bytes{image[26], image[28], image[30]}), (Bytes{3, 2, 1}));
  const uint32_t length = Le32(image, 140);
  EXPECT_EQ(data + length, image.size());
  EXPECT_LE(image.size(), fi::kTableImageLimit);
  EXPECT_EQ(fi::ImageChecksum(image.data() + data, length), Le16(image, 42));
  EXPECT_EQ(Le32(image, 132), 10u);
  EXPECT_EQ(Le32(image, 144), 23u);  // items 0 to 22
  // Word 5 of set 9, word 7 of its head table (item 0), entry 255 of its
  // density curve (item 2); item 1 holds the head's 266 words.
  const uint32_t set9 = data + Le32(image, 148) + 9 * Le32(image, 128);
  // The value tells where it came from: 7 of the spec, set 9 and word 5 make 0x79005, so a wrong
  // stride or index shows as a wrong digit.
  EXPECT_EQ(Le32(image, set9 + 4 * 5), 7u * 0x10000 + 9 * 0x1000 + 5);
  EXPECT_EQ(Le16(image, set9 + Le32(image, data) + 2 * 7), 7 * 0x1000 + 9 * 0x100 + 7);
  // The first 1024 bytes of the data have room for 256 item offsets of four bytes, and the lengths
  // follow: item 1 has 266 words, 532 bytes.
  EXPECT_EQ(Le32(image, data + 1024 + 4), 532u);
  EXPECT_EQ(Le16(image, set9 + Le32(image, data + 8) + 2 * 255), 255 * 64 + 9 * 2 + 7);
  EXPECT_EQ(Le32(image, data + 1024 + 8), 512u);
  // A new factory image carries a set for every head-type choice.
  EXPECT_EQ(Le32(fi::BuildTableImage(fi::TableSpec()), 132), 24u);
}

TEST(FlashImage, TableImageTakesFurtherItems) {
  fi::TableSpec spec;
  // Item 23 follows the built-in items 0 to 22. Its bytes repeat the set number, so set 3 must
  // hold six bytes of 3.
  spec.items.push_back({23, [](uint32_t, uint32_t set) { return Bytes(6, static_cast<uint8_t>(set)); }});
  const Bytes image = fi::BuildTableImage(spec);
  const uint16_t data = Le16(image, 0);
  EXPECT_EQ(Le32(image, 144), 24u);
  EXPECT_EQ(Le32(image, data + 1024 + 4 * 23), 6u);
  const uint32_t set3 = data + Le32(image, 148) + 3 * Le32(image, 128);
  EXPECT_EQ(
      Bytes(image.begin() + set3 + Le32(image, data + 4 * 23), image.begin() + set3 + Le32(image, data + 4 * 23) + 6),
      Bytes(6, 3));
}

// Each fault spoils one field of an image that is otherwise sound: the
// checksum matches the data unless it is the fault.
TEST(FlashImage, FaultyTableImages) {
  const Bytes good = fi::BuildTableImage(fi::TableSpec());
  const uint16_t data = Le16(good, 0);
  struct Case {
    fi::TableFault fault;
    size_t offset;  // the header or data field that differs
  };
  const Case cases[] = {{fi::TableFault::kChecksum, 42},
                        {fi::TableFault::kTooLong, 140},
                        {fi::TableFault::kSetsBeyondData, 132},
                        {fi::TableFault::kItemOffsetBeyondStride, data},
                        {fi::TableFault::kTooManyItems, 144}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    fi::TableSpec spec;
    spec.fault = c.fault;
    const Bytes image = fi::BuildTableImage(spec);
    ASSERT_EQ(image.size(), good.size());
    for (size_t i = 0; i < image.size(); ++i) {
      // Two ranges may differ: the four bytes of the spoilt field, and the checksum at 42 and 43,
      // which changes with the data when the fault lies there, as with the item offset.
      if ((i < c.offset || i >= c.offset + 4) && (i < 42 || i >= 44)) {
        ASSERT_EQ(image[i], good[i]) << i;
      }
    }
    EXPECT_NE(Le32(image, c.offset), Le32(good, c.offset));
    // Taken over the real size, not the length field, which kTooLong falsifies; the two sides
    // agree when a mismatch occurs for kChecksum and for no other fault.
    EXPECT_EQ(fi::ImageChecksum(image.data() + data, image.size() - data) == Le16(image, 42),
              c.fault != fi::TableFault::kChecksum);
  }
  fi::TableSpec too_long;
  too_long.fault = fi::TableFault::kTooLong;
  EXPECT_EQ(Le32(fi::BuildTableImage(too_long), 140) + data, fi::kTableImageLimit + 1);
  fi::TableSpec padded;
  padded.pad_to = fi::kTableImageLimit;
  const Bytes full = fi::BuildTableImage(padded);
  EXPECT_EQ(full.size(), fi::kTableImageLimit);
  EXPECT_EQ(fi::ImageChecksum(full.data() + data, full.size() - data), Le16(full, 42));
}

TEST(FlashImage, CoprocessorReleasesHaveTheirOwnVectors) {
  const Bytes first = fi::CoprocessorProgram(0), second = fi::CoprocessorProgram(1);
  EXPECT_EQ(first, fi::DefaultCoprocessorProgram());
  EXPECT_NE(Bytes(first.end() - 32, first.end()), Bytes(second.end() - 32, second.end()));
  EXPECT_EQ(Le16(second, fi::kCoprocessorSize - 2), 0xF802);
}

TEST(FlashImage, ImageChecksumLeavesAnOddByteOut) {
  // The words are 0x0201 and 0xFFFF; their sum 0x10200 has its carry added back, giving 0x0201,
  // which is then inverted to 0xFDFE. The 0x77 has no partner and does not count.
  const Bytes data = {0x01, 0x02, 0xFF, 0xFF, 0x77};
  EXPECT_EQ(fi::ImageChecksum(data.data(), data.size()), static_cast<uint16_t>(~0x0201));
}

TEST(FlashImage, FactoryImagesGoToTheirPlaces) {
  vcpu::TheCpu().PowerOn();
  board::Board b{board::BoardOptions()};
  fi::MainPackageSpec spec;
  spec.bitstream = Bytes(64, 0xA5);
  spec.coprocessor = fi::DefaultCoprocessorProgram();
  fi::ProgramFactoryImages(b.spi_flash(), 5310, spec, fi::TableSpec());
  EXPECT_EQ(b.spi_flash().Contents(fi::kFpgaAddress, 5), (Bytes{64, 0, 0, 0, 0xA5}));
  EXPECT_EQ(b.spi_flash().Contents(fi::kBootAddress + 2, 8), (Bytes{'P', '5', '5', '7', '3', '1', '0', '0'}));
  EXPECT_EQ(b.spi_flash().Contents(fi::kTableAddress + 64, 2), (Bytes{0x01, 0x04}));
  EXPECT_EQ(b.spi_flash().Contents(fi::kCoprocessorAddress, fi::kCoprocessorSize), spec.coprocessor);
  const Bytes tone = fi::BuildToneCurveBlock();
  EXPECT_EQ(b.spi_flash().Contents(fi::kToneCurveAddressA, 0x9200), tone);
  EXPECT_EQ(b.spi_flash().Contents(fi::kToneCurveAddressB, 0x9200), tone);
  EXPECT_EQ(std::string(tone.begin() + 0x9000, tone.begin() + 0x9014), "VB5310          0002");
  // Each curve has 768 words, 256 a colour: this is word 4351, at byte 8702, and holds 16320.
  EXPECT_EQ(Le16(tone, 2 * (5 * 768 + 256 + 255)), 255 * 64);  // curve 5, magenta, level 255
  // The block is 0x9000 bytes of curves and a 0x200-byte trailer; the checksum sits in the
  // trailer's last two bytes and covers the curves alone.
  EXPECT_EQ(fi::ImageChecksum(tone.data(), 0x9000), Le16(tone, 0x91FE));
  // The co-processor's reset vector points into its program.
  EXPECT_EQ(Le16(spec.coprocessor, fi::kCoprocessorSize - 2), 0xF800);
}

}  // namespace
