// The files of a firmware upgrade as the host's upgrade tool reads them:
// main packages and table images of a model, faulty ones included, and the
// tool's INI file. Built from the flash image builder, never copied from a
// shipped package.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace board {
namespace upgrade_files {

// What makes a main package faulty.
enum class MainFault {
  kNone,
  kBadSum,     // the package sum does not check
  kOtherType,  // the other model's program type
  kNonHex,     // a version character that is no hexadecimal digit
  kShort,      // the first 20 bytes only
};

struct MainFile {
  int model = 5360;
  uint8_t major = 0x04;  // newer than either model's factory program
  uint8_t minor = 0x38;
  uint8_t coprocessor_release = 1;  // the co-processor program it carries
  MainFault fault = MainFault::kNone;
  int non_hex_position = 1;  // kNonHex: 1 and 2 the major's characters, 3 and 4 the minor's
};

enum class TableFault { kNone, kBadSum, kShort };

struct TableFile {
  uint8_t major = 0x01;  // header bytes 26 and 28
  uint8_t minor = 0x01;
  TableFault fault = TableFault::kNone;
};

// The settings of one model's INI file; a negative number or an empty path
// leaves its key out (the tool then takes its default).
struct IniFile {
  int only_ver_check = -1;
  std::string main_path;
  int main_reset = -1;
  std::string table_path;
  int table_reset = -1;
  int main_wait_ms = -1;
  int table_wait_ms = -1;
  int main_time_out_s = -1;
  int table_time_out_s = -1;
  int force = -1;
};

// The main program type of a model's packages.
std::string MainProgramType(int model);
std::vector<uint8_t> BuildMainFile(const MainFile& spec);
std::vector<uint8_t> BuildTableFile(const TableFile& spec);
std::string BuildIniText(const IniFile& spec);

// Writes the bytes to the file; false when it cannot.
bool WriteFile(const std::string& path, const std::string& bytes);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace upgrade_files
}  // namespace board
