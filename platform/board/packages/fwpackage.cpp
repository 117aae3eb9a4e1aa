// fwpackage: writes the files of a firmware upgrade for the simulated
// printers (main packages, table images, the upgrade tool's INI files).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/board/packages/upgrade_files.h"

namespace {

using namespace board::upgrade_files;

// Shown after an error and by --help alike, so a change to the options below belongs here too.
const char kUsage[] =
    "usage: fwpackage main MODEL VERSION FILE [--fault bad-sum|other-type|non-hex-1..4|short] "
    "[--coprocessor-release R]\n"
    "       fwpackage table VERSION FILE [--fault bad-sum|short]\n"
    "       fwpackage ini FILE [--only-ver-check N] [--main PATH] [--main-reset N] [--table PATH] "
    "[--table-reset N]\n"
    "                 [--main-wait MS] [--table-wait MS] [--main-time-out S] [--table-time-out S] [--force N]\n"
    "  MODEL 5360 or 5310; VERSION two hexadecimal numbers, as 04.38\n";

// Returns the exit status for a bad command line, so that callers can return the call itself. A
// file that cannot be written gives 1 instead.
int Usage(const std::string& what) {
  std::fprintf(stderr, "fwpackage: %s\n%s", what.c_str(), kUsage);
  return 2;
}

// Accepts the text only if strtol uses it up to its end, so "12x" fails. An empty text needs its
// own test, because strtol would leave the end pointer at the terminator and return 0. The value
// is left alone on failure.
bool ParseNumber(const std::string& text, int base, long limit, int* value) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, base);
  if (text.empty() || *end != '\0' || n < 0 || n > limit) return false;
  *value = static_cast<int>(n);
  return true;
}

// Splits at the first dot and reads both halves as hexadecimal: "04.38" gives 0x04 and 0x38, which
// is 56 in decimal. A second dot lands in the minor half and fails there, as does an empty half.
// The outputs are set only when both halves are good.
bool ParseVersion(const std::string& text, uint8_t* major, uint8_t* minor) {
  const size_t dot = text.find('.');
  int high = 0, low = 0;
  if (dot == std::string::npos || !ParseNumber(text.substr(0, dot), 16, 0xFF, &high) ||
      !ParseNumber(text.substr(dot + 1), 16, 0xFF, &low)) {
    return false;
  }
  *major = static_cast<uint8_t>(high);
  *minor = static_cast<uint8_t>(low);
  return true;
}

// Compares at most two characters, so a shorter word, even an empty one, is simply no option.
bool IsOption(const std::string& word) { return word.compare(0, 2, "--") == 0; }

// The command's `fixed` words after its name (`needs` when one is missing),
// then its "--name value" pairs into `options`; empty, or what is wrong.
std::string ParseWords(const std::vector<std::string>& words, size_t fixed, const std::string& needs,
                       std::map<std::string, std::string>* options) {
  // Index 0 is the command's own name. An option standing where a fixed word belongs counts as
  // that word missing.
  for (size_t i = 1; i <= fixed; ++i) {
    if (i >= words.size() || IsOption(words[i])) return needs;
  }
  // Goes through in pairs: with three fixed words the first option is at index 4 and its value at
  // 5. The value is taken as it stands, even if it begins with "--", and a repeated option keeps
  // its last value.
  for (size_t i = fixed + 1; i < words.size(); i += 2) {
    if (!IsOption(words[i])) return words[0] + ": unexpected word '" + words[i] + "'";
    if (i + 1 >= words.size()) return words[0] + ": option " + words[i] + " needs a value";
    (*options)[words[i].substr(2)] = words[i + 1];
  }
  return std::string();
}

int Write(const std::string& path, const std::string& bytes) {
  if (WriteFile(path, bytes)) return 0;
  std::fprintf(stderr, "fwpackage: cannot write %s\n", path.c_str());
  return 1;
}

// Goes through the text overload, so the failure message and exit status are settled in one place.
int Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  return Write(path, std::string(bytes.begin(), bytes.end()));
}

int MainCommand(const std::vector<std::string>& words) {
  MainFile spec;
  std::map<std::string, std::string> options;
  const std::string wrong = ParseWords(words, 3, "main needs MODEL VERSION FILE", &options);
  if (!wrong.empty()) return Usage(wrong);
  if (words[1] != "5360" && words[1] != "5310") return Usage("unknown model '" + words[1] + "'");
  // The check above has left only two spellings, so atoi cannot meet a text it does not
  // understand.
  spec.model = std::atoi(words[1].c_str());
  if (!ParseVersion(words[2], &spec.major, &spec.minor)) return Usage("bad version '" + words[2] + "'");
  // The map yields the options by name, not in the order typed. That makes no difference, as each
  // name sets fields of its own.
  for (const auto& [name, value] : options) {
    int number = 0;
    if (name == "coprocessor-release" && ParseNumber(value, 10, 0xFF, &number)) {
      spec.coprocessor_release = static_cast<uint8_t>(number);
    } else if (name == "fault" && value == "bad-sum") {
      spec.fault = MainFault::kBadSum;
    } else if (name == "fault" && value == "other-type") {
      spec.fault = MainFault::kOtherType;
    } else if (name == "fault" && value == "short") {
      spec.fault = MainFault::kShort;
    } else if (name == "fault" && value.compare(0, 8, "non-hex-") == 0 &&
               ParseNumber(value.substr(8), 10, 4, &number) && number >= 1) {
      // What follows the eight characters of "non-hex-" is the position: "non-hex-3" gives 3,
      // while 0 and 5 are refused. The limits matter because BuildMainFile uses the position as an
      // index without checking it.
      spec.fault = MainFault::kNonHex;
      spec.non_hex_position = number;
    } else {
      // A known name with an unsuitable value ends here too, so the message shows both.
      return Usage("bad option --" + name + " '" + value + "'");
    }
  }
  // Reached only when the whole command has been accepted; a refused one leaves the file at that
  // path as it was.
  return Write(words[3], BuildMainFile(spec));
}

int TableCommand(const std::vector<std::string>& words) {
  TableFile spec;
  std::map<std::string, std::string> options;
  const std::string wrong = ParseWords(words, 2, "table needs VERSION FILE", &options);
  if (!wrong.empty()) return Usage(wrong);
  if (!ParseVersion(words[1], &spec.major, &spec.minor)) return Usage("bad version '" + words[1] + "'");
  for (const auto& [name, value] : options) {
    if (name == "fault" && value == "bad-sum") {
      spec.fault = TableFault::kBadSum;
    } else if (name == "fault" && value == "short") {
      spec.fault = TableFault::kShort;
    } else {
      return Usage("bad option --" + name + " '" + value + "'");
    }
  }
  return Write(words[2], BuildTableFile(spec));
}

int IniCommand(const std::vector<std::string>& words) {
  IniFile spec;
  std::map<std::string, std::string> options;
  const std::string wrong = ParseWords(words, 1, "ini needs FILE", &options);
  if (!wrong.empty()) return Usage(wrong);
  // The pointers lead into spec, so ParseNumber fills the fields directly. An option not given
  // leaves its field at -1, and its key is then left out of the file; "--force 0" does write the
  // key, with 0.
  const std::map<std::string, int*> numbers = {
      {"only-ver-check", &spec.only_ver_check},   {"main-reset", &spec.main_reset},
      {"table-reset", &spec.table_reset},         {"main-wait", &spec.main_wait_ms},
      {"table-wait", &spec.table_wait_ms},        {"main-time-out", &spec.main_time_out_s},
      {"table-time-out", &spec.table_time_out_s}, {"force", &spec.force},
  };
  for (const auto& [name, value] : options) {
    // The path options are not in this table and get end(), which their branches do not use. In
    // the last branch the test for end() must come first, since ParseNumber's argument
    // dereferences the iterator.
    const auto number = numbers.find(name);
    if (name == "main") {
      spec.main_path = value;
    } else if (name == "table") {
      spec.table_path = value;
    } else if (number == numbers.end() || !ParseNumber(value, 10, 0x7FFFFFFF, number->second)) {
      return Usage("bad option --" + name + " '" + value + "'");
    }
  }
  return Write(words[1], BuildIniText(spec));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  // Looks at all words before a command is chosen, so --help wins wherever it stands, even in the
  // place of an option's value, and no file is written.
  for (const std::string& word : words) {
    if (word == "--help") {
      std::printf("fwpackage: writes the files of a firmware upgrade for the simulated printers\n%s", kUsage);
      return 0;
    }
  }
  // Must come before the command tests, which read words[0].
  if (words.empty()) return Usage("a command is missing");
  if (words[0] == "main") return MainCommand(words);
  if (words[0] == "table") return TableCommand(words);
  if (words[0] == "ini") return IniCommand(words);
  return Usage("unknown command '" + words[0] + "'");
}
