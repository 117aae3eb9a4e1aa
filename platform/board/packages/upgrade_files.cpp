/*
 * Builds the files of an upgrade in memory and writes them to disk as a separate step. Main
 * packages and table images come from the flash image builder; a fault is either asked of that
 * builder through its spec or made afterwards in the finished bytes. The INI text is put together
 * here, key by key.
 */
#include "platform/board/packages/upgrade_files.h"

#include <algorithm>
#include <fstream>

#include "platform/board/flash_image.h"
#include "platform/board/fpga_config.h"

namespace board {
namespace upgrade_files {
namespace {

// Ends inside the type field, which covers bytes 10 to 25, so a shortened main package has no
// version.
constexpr size_t kShortFileBytes = 20;
constexpr size_t kTypeAt = 10;
// A type of 12 characters fills bytes 10 to 21, and BuildMainFile sets 22 to 25 to NUL. A type
// must not be longer than this field.
constexpr size_t kTypeChars = 16;
constexpr size_t kVersionAt = 26;
constexpr size_t kProgramAt = 64;

std::vector<uint8_t> Shortened(std::vector<uint8_t> bytes) {
  bytes.resize(kShortFileBytes);
  return bytes;
}

// Zero is a real setting and is written; only a negative number drops the key.
void AddKey(std::string& text, const char* key, int value) {
  if (value >= 0) text += std::string(key) + "=" + std::to_string(value) + "\r\n";
}

void AddKey(std::string& text, const char* key, const std::string& value) {
  if (!value.empty()) text += std::string(key) + "=" + value + "\r\n";
}

}  // namespace

// Any model other than 5310 gets the second type.
std::string MainProgramType(int model) { return model == 5310 ? "PXR-R7710-6A" : "PXR-R7710-6C"; }

std::vector<uint8_t> BuildMainFile(const MainFile& spec) {
  flash_image::MainPackageSpec package;
  package.type = MainProgramType(spec.fault == MainFault::kOtherType ? (spec.model == 5310 ? 5360 : 5310) : spec.model);
  package.major = spec.major;
  package.minor = spec.minor;
  package.bitstream = FpgaConfig::DefaultBitstream();
  package.coprocessor = flash_image::CoprocessorProgram(spec.coprocessor_release);
  // The other model's type is already in the spec at this point, while the remaining faults change
  // the bytes after they are built.
  std::vector<uint8_t> bytes = flash_image::BuildMainPackage(package);
  // The tool reads the type as a text ended by NUL.
  std::fill(bytes.begin() + kTypeAt + package.type.size(), bytes.begin() + kTypeAt + kTypeChars, 0);
  switch (spec.fault) {
    case MainFault::kNone:
    case MainFault::kOtherType: break;
    case MainFault::kBadSum: bytes[kProgramAt] ^= 0x01; break;
    // Positions 1 to 4 hit bytes 26 to 29, and the caller must keep to that range. 'G' is the
    // first letter past the hexadecimal digits.
    case MainFault::kNonHex: bytes[kVersionAt + spec.non_hex_position - 1] = 'G'; break;
    case MainFault::kShort: return Shortened(bytes);
  }
  return bytes;
}

std::vector<uint8_t> BuildTableFile(const TableFile& spec) {
  flash_image::TableSpec table;
  table.version[0] = spec.major;
  table.version[1] = spec.minor;
  if (spec.fault == TableFault::kBadSum) table.fault = flash_image::TableFault::kChecksum;
  std::vector<uint8_t> bytes = flash_image::BuildTableImage(table);
  return spec.fault == TableFault::kShort ? Shortened(bytes) : bytes;
}

std::string BuildIniText(const IniFile& spec) {
  // The section headings are written even when all their keys are left out.
  std::string text = "[ONLY_VER_CHECK]\r\n";
  AddKey(text, "ONLY_VER_CHECK", spec.only_ver_check);
  text += "\r\n[MAIN]\r\n";
  AddKey(text, "FILEPATH", spec.main_path);
  AddKey(text, "RESET", spec.main_reset);
  text += "\r\n[TABLE]\r\n";
  AddKey(text, "FILEPATH", spec.table_path);
  AddKey(text, "RESET", spec.table_reset);
  text += "\r\n[TIME]\r\n";
  AddKey(text, "MAIN_WAIT_TIME", spec.main_wait_ms);
  AddKey(text, "TABLE_WAIT_TIME", spec.table_wait_ms);
  AddKey(text, "MAIN_TIME_OUT", spec.main_time_out_s);
  AddKey(text, "TABLE_TIME_OUT", spec.table_time_out_s);
  text += "\r\n[Force_FW_Download]\r\n";
  AddKey(text, "ForceDownlload", spec.force);
  return text;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the INI text's "\r\n" from being translated on platforms that convert line
  // ends.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state, so this one result covers both,
  // and the flush brings out errors held back by buffering.
  return static_cast<bool>(out.flush());
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace upgrade_files
}  // namespace board
