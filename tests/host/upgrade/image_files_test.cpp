// What the upgrade tool reads from its INI files and image files, on files
// the upgrade files builder writes.
#include "host/upgrade/image_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "host/upgrade/settings.h"
#include "platform/board/flash_image.h"
#include "platform/board/packages/upgrade_files.h"

namespace {

namespace uf = board::upgrade_files;
using upgrade::Version;

// Gives a test a temporary directory of its own and helpers that write a file there and return its
// path. Writing the same name again has to replace the file, as the loop over bad.bin relies on.
class UpgradeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/upgrade-files-XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs the writable buffer of pattern and not
    // a literal.
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_ + "/" + name;
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(uf::WriteFile(path, bytes));
    return path;
  }
  std::string WriteText(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(uf::WriteFile(path, text));
    return path;
  }

  std::string dir_;
};

TEST_F(UpgradeFiles, MainPackageChecksAsThePrinterChecksIt) {
  uf::MainFile spec;
  spec.major = 0x01;
  spec.minor = 0x10;
  const std::vector<uint8_t> package = uf::BuildMainFile(spec);
  EXPECT_EQ(board::flash_image::PackageSum(package), 0xFFFF);
  // The version is text, two hex digits a part: 0x01 and 0x10 make 0110 in bytes 26 to 29.
  EXPECT_EQ(std::string(package.begin() + 26, package.begin() + 30), "0110");
  spec.fault = uf::MainFault::kBadSum;
  EXPECT_NE(board::flash_image::PackageSum(uf::BuildMainFile(spec)), 0xFFFF);
  spec.fault = uf::MainFault::kShort;
  EXPECT_EQ(uf::BuildMainFile(spec).size(), 20u);
}

TEST_F(UpgradeFiles, MainVersionIsReadFromItsHexDigits) {
  Version v = {};
  uf::MainFile spec;
  // 0xA1 and 0x0F cover a letter digit and a leading zero.
  spec.major = 0xA1;
  spec.minor = 0x0F;
  ASSERT_EQ(upgrade::ReadMainImageVersion(Write("main.bin", uf::BuildMainFile(spec)).c_str(), &v), 0);
  EXPECT_EQ(v.major, 0xA1);
  EXPECT_EQ(v.minor, 0x0F);
  // The first character that is no digit tells the result.
  spec.fault = uf::MainFault::kNonHex;
  // Positions 1 to 4 are the digits in bytes 26 to 29, and the result is the position itself,
  // while 0 means the version was read.
  for (int position = 1; position <= 4; ++position) {
    spec.non_hex_position = position;
    EXPECT_EQ(upgrade::ReadMainImageVersion(Write("bad.bin", uf::BuildMainFile(spec)).c_str(), &v), position);
  }
  spec.fault = uf::MainFault::kShort;
  // The 20-byte file ends before the first digit at byte 26, which gives the same result as a bad
  // first digit; a file that cannot be opened gives 5, outside the digit positions.
  EXPECT_EQ(upgrade::ReadMainImageVersion(Write("short.bin", uf::BuildMainFile(spec)).c_str(), &v), 1);
  EXPECT_EQ(upgrade::ReadMainImageVersion((dir_ + "/missing.bin").c_str(), &v), 5);
}

// Bytes 26 and 28, as the printer reports them, also when byte 27 is set.
TEST_F(UpgradeFiles, TableVersionIsBytes26And28) {
  uf::TableFile spec;
  spec.major = 0x01;
  spec.minor = 0x02;
  std::vector<uint8_t> image = uf::BuildTableFile(spec);
  image[27] = 0x05;
  Version v = {};
  ASSERT_EQ(upgrade::ReadTableImageVersion(Write("table.bin", image).c_str(), &v), 0);
  EXPECT_EQ(v.major, 0x01);
  EXPECT_EQ(v.minor, 0x02);
  // 27 bytes hold byte 26 but not byte 28, so the second version byte is the one missing and the
  // result is 2.
  EXPECT_EQ(upgrade::ReadTableImageVersion(Write("t27.bin", std::vector<uint8_t>(27, 0)).c_str(), &v), 2);
  spec.fault = uf::TableFault::kShort;
  EXPECT_EQ(upgrade::ReadTableImageVersion(Write("short.bin", uf::BuildTableFile(spec)).c_str(), &v), 1);
  EXPECT_EQ(upgrade::ReadTableImageVersion((dir_ + "/missing.bin").c_str(), &v), 5);
}

TEST(UpgradeVersions, OlderTable) {
  // The major part decides before the minor one: 0x01, 0xFF is older than 0x02, 0x00. Equal
  // versions are not older, except that a printer record of two zeros is older even than a file of
  // two zeros. A record of 0xFF, 0xFF would compare as newer than the file without an exception of
  // its own.
  const struct {
    Version printer, file;
    bool older;
  } cases[] = {
      {{0x01, 0x05}, {0x01, 0x10}, true},
      {{0x01, 0x10}, {0x01, 0x10}, false},
      {{0x01, 0x10}, {0x01, 0x05}, false},
      {{0x01, 0xFF}, {0x02, 0x00}, true},
      {{0x02, 0x00}, {0x01, 0xFF}, false},
      // A record left erased or blank by a cut update is older than any file.
      {{0x00, 0x00}, {0x00, 0x00}, true},
      {{0xFF, 0xFF}, {0x01, 0x00}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.printer.major) << "." << int(c.printer.minor) << " vs "
                                    << int(c.file.major) << "." << int(c.file.minor));
    EXPECT_EQ(upgrade::IsVersionOlder(c.printer, c.file), c.older);
  }
}

TEST_F(UpgradeFiles, MainFileModelIsItsProgramType) {
  uf::MainFile spec;
  spec.model = 5310;
  const std::string main5310 = Write("m5310.bin", uf::BuildMainFile(spec));
  spec.model = 5360;
  const std::string main5360 = Write("m5360.bin", uf::BuildMainFile(spec));
  EXPECT_EQ(upgrade::ValidModelOfMainAppFile(main5310.c_str(), upgrade::kModel5310), upgrade::kModelMatches);
  EXPECT_EQ(upgrade::ValidModelOfMainAppFile(main5310.c_str(), upgrade::kModel5360), upgrade::kOtherModel);
  EXPECT_EQ(upgrade::ValidModelOfMainAppFile(main5360.c_str(), upgrade::kModel5360), upgrade::kModelMatches);
  spec.fault = uf::MainFault::kOtherType;
  EXPECT_EQ(upgrade::ValidModelOfMainAppFile(Write("o.bin", uf::BuildMainFile(spec)).c_str(), upgrade::kModel5360),
            upgrade::kOtherModel);

  // A header that cannot be read tells why, and is no other model's.
  spec.fault = uf::MainFault::kShort;
  const std::string shortFile = Write("s.bin", uf::BuildMainFile(spec));
  // Capturing starts after the readable files were checked, so the text compared below comes from
  // the two unreadable ones alone.
  testing::internal::CaptureStderr();
  EXPECT_EQ(upgrade::ValidModelOfMainAppFile(shortFile.c_str(), upgrade::kModel5360), upgrade::kHeaderUnreadable);
  EXPECT_EQ(upgrade::ValidModelOfMainAppFile((dir_ + "/none.bin").c_str(), upgrade::kModel5360),
            upgrade::kHeaderUnreadable);
  // The whole text is compared, including the inner result of MainAppHeaderRead: 3 for a file of
  // 20 bytes where a header needs 64, and 2 for one that cannot be opened. The outer result is
  // kHeaderUnreadable for both.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: MainAppHeaderRead(): File size is not enough: `" +
                                                        shortFile +
                                                        "` holds 20 bytes, fewer than a 64-byte header.\n"
                                                        "Error: ValidModelOfMainAppFile(): MainAppHeaderRead: 3\n"
                                                        "Error: MainAppHeaderRead(): `" +
                                                        dir_ +
                                                        "/none.bin` open failure.\n"
                                                        "Error: ValidModelOfMainAppFile(): MainAppHeaderRead: 2\n");
}

// Turns the settings into a tuple that one EXPECT_EQ can compare. Paths become std::string so that
// text is compared and not addresses.
auto Fields(const upgrade::UpgradeSettings& s) {
  return std::make_tuple(int(s.onlyVersionCheck), std::string(s.mainPath), int(s.mainReset), std::string(s.tablePath),
                         int(s.tableReset), s.mainWaitMs, s.tableWaitMs, s.mainTimeOutSeconds, s.tableTimeOutSeconds,
                         s.force);
}

TEST_F(UpgradeFiles, SettingsFromTheIniFileOrTheirDefaults) {
  uf::IniFile ini;
  ini.only_ver_check = 0x101;  // flags keep their low byte
  ini.main_path = "C:\\fw\\main.bin";
  ini.main_reset = 1;
  ini.table_path = "table.bin";
  // 0x200 has a zero low byte and reads as 0, while 0x101 above keeps 0x01 and reads as 1.
  ini.table_reset = 0x200;
  ini.main_wait_ms = 1500;
  ini.table_wait_ms = 2500;
  ini.main_time_out_s = 30;
  ini.table_time_out_s = 40;
  ini.force = 1;
  EXPECT_EQ(Fields(upgrade::ReadUpgradeSettings(WriteText("full.ini", uf::BuildIniText(ini)))),
            std::make_tuple(1, std::string("C:\\fw\\main.bin"), 1, std::string("table.bin"), 0, 1500, 2500, 30, 40, 1));
  const auto defaults = std::make_tuple(0, std::string("None"), 0, std::string("None"), 0, 80000, 40000, 120, 120, 0);
  EXPECT_EQ(Fields(upgrade::ReadUpgradeSettings(WriteText("empty.ini", uf::BuildIniText(uf::IniFile())))), defaults);
  // A missing file is not reported to the caller: it yields the same defaults as a file built from
  // an untouched IniFile.
  EXPECT_EQ(Fields(upgrade::ReadUpgradeSettings(dir_ + "/none.ini")), defaults);
}

TEST_F(UpgradeFiles, IniNamesAreAbsoluteOrInTheCurrentDirectory) {
  EXPECT_EQ(upgrade::PathInCurrentDirectory("/etc/a.ini"), "/etc/a.ini");
  // A drive letter makes a name absolute here too, although to a POSIX file system it would be a
  // relative one.
  EXPECT_EQ(upgrade::PathInCurrentDirectory("C:\\a.ini"), "C:\\a.ini");
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(upgrade::PathInCurrentDirectory("a.ini"), here + "/a.ini");
}

}  // namespace
