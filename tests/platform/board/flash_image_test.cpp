// The flash images the tests and a fresh board use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/board/board.h"
#include "platform/board/flash_image.h"

namespace {

namespace fi = board::flash_image;
using Bytes = std::vector<uint8_t>;

uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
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

  const size_t fpga = fi::kFpgaAddress - fi::kMainAddress;
  EXPECT_EQ(Le32(package, fpga), 1000u);
  EXPECT_EQ(package[fpga + 4], 0x5A);
  const size_t copro = fi::kCoprocessorAddress - fi::kMainAddress;
  EXPECT_EQ(Bytes(package.begin() + copro, package.begin() + copro + fi::kCoprocessorSize), spec.coprocessor);

  Bytes spoiled = package;
  spoiled[100] ^= 1;
  EXPECT_NE(fi::PackageSum(spoiled), 0xFFFF);
}

TEST(FlashImage, TableImageHasItsHeaderSetsAndChecksum) {
  const Bytes image = fi::BuildTableImage({{3, 2, 1}, 10, 7});
  const uint16_t data = Le16(image, 0);
  EXPECT_GE(data, fi::kTableHeaderSize);
  EXPECT_EQ(Le16(image, 64), 0x0401);
  EXPECT_EQ((Bytes{image[26], image[28], image[30]}), (Bytes{3, 2, 1}));
  const uint32_t length = Le32(image, 140);
  EXPECT_EQ(data + length, image.size());
  EXPECT_LE(image.size(), 0x60000u);
  EXPECT_EQ(fi::ImageChecksum(image.data() + data, length), Le16(image, 42));
  // Word 5 of set 9 and word 0 of its head table (item 0).
  const uint32_t set9 = data + Le32(image, 148) + 9 * Le32(image, 128);
  EXPECT_EQ(Le32(image, set9 + 4 * 5), 7u * 0x10000 + 9 * 0x1000 + 5);
  EXPECT_EQ(Le32(image, set9 + Le32(image, data)), 7u * 0x10000 + 9 * 0x1000 + 256);
}

TEST(FlashImage, ImageChecksumLeavesAnOddByteOut) {
  const Bytes data = {0x01, 0x02, 0xFF, 0xFF, 0x77};
  EXPECT_EQ(fi::ImageChecksum(data.data(), data.size()), static_cast<uint16_t>(~0x0201));
}

TEST(FlashImage, FactoryImagesGoToTheirPlaces) {
  vcpu::TheCpu().PowerOn();
  board::Board b{board::BoardOptions()};
  fi::MainPackageSpec spec;
  spec.bitstream = Bytes(64, 0xA5);
  spec.coprocessor = fi::DefaultCoprocessorProgram();
  fi::ProgramFactoryImages(b.spi_flash(), spec, fi::TableSpec());
  EXPECT_EQ(b.spi_flash().Contents(fi::kFpgaAddress, 5), (Bytes{64, 0, 0, 0, 0xA5}));
  EXPECT_EQ(b.spi_flash().Contents(fi::kBootAddress + 2, 4), (Bytes{'B', 'O', 'O', 'T'}));
  EXPECT_EQ(b.spi_flash().Contents(fi::kTableAddress + 64, 2), (Bytes{0x01, 0x04}));
  EXPECT_EQ(b.spi_flash().Contents(fi::kCoprocessorAddress, fi::kCoprocessorSize), spec.coprocessor);
  // The co-processor's reset vector points into its program.
  EXPECT_EQ(Le16(spec.coprocessor, fi::kCoprocessorSize - 2), 0xF800);
}

}  // namespace
