// The state directory: every part refuses a stored file it cannot hold by
// name and keeps it, a save is whole or not at all (also when killed
// half-way), a directory in use is refused naming its user, and a device
// write that cannot be saved halts the board.
#include "platform/board/state_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/board/board.h"
#include "platform/cpu/bus.h"
#include "tests/platform/board/board_test_support.h"
#include "tests/support/child_program.h"

namespace {

using testsupport::ReadFile;

namespace fs = std::filesystem;

// The stream is a temporary, so it is flushed and closed before the function returns and a board
// opened next sees the whole file.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Directory iteration has no fixed order; sorting lets the result be compared with an expected
// list.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test works in a state directory named after itself, writes files there by hand or through a
// board, and reads them back from the disk. One board at a time may hold the directory, so a test
// drops its board before it calls Open again.
class StateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    vcpu::TheCpu().PowerOn();
    dir_ = boardtest::FreshStateDir(std::string("state_files_") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Several tests put files here before the first board opens, so the directory has to exist
    // already.
    fs::create_directories(dir_);
  }

  // Throws board::StateError when the directory or a file in it is refused. The CPU is powered on
  // anew before each board is built.
  std::unique_ptr<board::Board> Open() {
    vcpu::TheCpu().PowerOn();
    board::BoardOptions options;
    options.state_dir = dir_;
    return std::make_unique<board::Board>(options);
  }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

TEST_F(StateFiles, EveryPartRefusesAFileItCannotHoldByNameAndKeepsIt) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  // Sizes miss by as little as one byte, and the second tag file has the right size but the wrong
  // content. The clock lines have a number too few, one too many, or one out of range. "paper-web
  // 7" is what a cut leaves of "paper-web 7000": without the check for a line end it would pass as
  // a valid number.
  const Case cases[] = {
      {"spi_flash.bin", std::string(1000, '\xFF'), "1000 bytes, but the part holds 4194304 bytes"},
      {"nor.bin", "", "0 bytes, but the part holds 8388608 bytes"},
      {"msp430.bin", std::string(2303, '\xFF'), "2303 bytes, but the part holds 2304 bytes"},
      {"eeprom.bin", std::string(300, '\x30'), "300 bytes, but the part holds 256 or 512 bytes"},
      {"main_pcb.bin", "", "0 bytes, but the part holds 256 or 512 bytes"},
      {"rftag.bin", std::string(289, '\0'), "289 bytes, but the part holds 290 bytes"},
      {"rftag.bin", std::string(290, '\x07'), "not a tag file"},
      {"rtc.txt", "1 0 0 0 1 1\n", "not a clock setting"},
      {"rtc.txt", "1 0 0 0 1 1 0 9\n", "not a clock setting"},
      {"rtc.txt", "1 0 0 0 1 1 256\n", "not a clock setting"},
      {"rtc.txt", "2 0 0 0 1 1 0\n", "not a clock setting"},
      {"rtc.txt", "1 0 0 0 1 1 1", "cut short (its last line has no end)"},
      {"mechanics.txt", "", "empty"},
      {"mechanics.txt", "cam 30\ncutter 0\npaper-edge 67900\npaper-web 7", "cut short (its last line has no end)"},
      {"mechanics.txt", "cam 30\ncutter 0\npaper-edge 67900\n", "cut short: no \"paper-web\" line"},
      {"mechanics.txt", "cam 30\ncutter 0\npaper-edge 67900\npaper-web 7000\n", "cut short: no \"locks\" line"},
      {"ribbon.txt", "", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.why);
    // Emptying the directory for each case leaves the bad file as the only thing the board can
    // refuse.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteFile(File(c.name), c.bytes);
    try {
      Open();
      ADD_FAILURE() << "taken";
    } catch (const board::StateError& e) {
      // The message goes on after the reason, so the test looks for the file's path and the reason
      // inside it.
      EXPECT_NE(std::string(e.what()).find(File(c.name) + ": " + c.why), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(File(c.name)), c.bytes);
    // A refused start must not leave files of other parts behind either.
    EXPECT_EQ(Names(dir_), std::vector<std::string>{c.name});
  }
}

// What stands where a file belongs but is no regular file is refused at
// once: nothing waits on a FIFO or reads a device.
TEST_F(StateFiles, WhatIsNoRegularFileIsRefusedAtOnce) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* why;
  };
  // Opening a FIFO for reading blocks until a writer comes, so a board that opened it first would
  // hang here. The link to /dev/null is judged by what it points to. A link to nothing looks
  // absent to a check that follows links, yet it must count as present.
  const Case cases[] = {
      {"eeprom.bin", [](const std::string& path) { fs::create_directory(path); }, "not a regular file but a directory"},
      {"eeprom.bin", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); }, "not a regular file but a FIFO"},
      {"spi_flash.bin", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); }, "not a regular file but a FIFO"},
      {"msp430.bin", [](const std::string& path) { fs::create_symlink("/dev/null", path); },
       "not a regular file but a device"},
      {"mechanics.txt", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); }, "not a regular file but a FIFO"},
      {"nor.bin", [](const std::string& path) { fs::create_symlink("gone.bin", path); }, "a symbolic link to nothing"},
      {"rftag.bin", [](const std::string& path) { fs::create_symlink("gone.bin", path); },
       "a symbolic link to nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.why);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.make(File(c.name));
    // IsNew has to be false even for the dangling link; otherwise the directory would pass for an
    // empty one.
    EXPECT_FALSE(board::Board::IsNew(dir_)) << "the factory would replace it";
    try {
      Open();
      ADD_FAILURE() << "taken";
    } catch (const board::StateError& e) {
      EXPECT_NE(std::string(e.what()).find(File(c.name) + ": " + c.why + "; kept as it is (remove it"),
                std::string::npos)
          << e.what();
    }
    // The iterator lists a link by its own name even when its target is missing, so this also
    // shows that the link was not removed.
    EXPECT_EQ(Names(dir_), std::vector<std::string>{c.name});
  }
}

// A refusal tells what removing the file gives.
TEST_F(StateFiles, ARefusalSaysWhatRemovingTheFileGives) {
  const std::pair<const char*, const char*> cases[] = {
      {"spi_flash.bin",
       "remove it for a serial flash as the factory programmed it: the updates, the logs and the "
       "ribbon history go with it"},
      {"rftag.bin", "remove it and ribbon.txt for a printer without a ribbon"},
      {"mechanics.txt", "remove it for the parts at rest and the cover closed"},
  };
  for (const auto& [name, advice] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A single "x" is refused for each of these parts: it is too short for the flash and the tag,
    // and a text line without an end for the mechanics.
    WriteFile(File(name), "x");
    try {
      Open();
      ADD_FAILURE() << "taken";
    } catch (const board::StateError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("; kept as it is (") + advice), std::string::npos) << e.what();
    }
  }
}

TEST_F(StateFiles, AStoredEepromFileGivesThePartItsSize) {
  std::unique_ptr<board::Board> b = Open();
  b->eeproms().eeprom().FitPart(256);
  b->eeproms().eeprom().SetByte(0x10, 0x5A);
  // The old board has to go first: `b = Open()` alone would build the second board while the first
  // still holds the directory.
  b.reset();
  b = Open();
  EXPECT_EQ(b->eeproms().eeprom().size(), 256u);
  EXPECT_EQ(b->eeproms().eeprom().Byte(0x10), 0x5A);
  // The other EEPROM keeps the 512 bytes of a new part; the fitted size belongs to one part.
  EXPECT_EQ(b->eeproms().main_pcb().size(), 512u);
}

// A program killed after a write cycle keeps the word: it is in the file
// at once, whether the part had a file before or not.
TEST_F(StateFiles, AnEepromWriteIsInItsFileAtOnce) {
  for (bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "a stored part" : "a new part");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A 256-byte file makes the part 256 bytes, so `expected` takes its length from the part and
    // its fill from the stored bytes, or 0xFF for a new part.
    if (stored) WriteFile(File("main_pcb.bin"), std::string(256, '\x11'));
    std::unique_ptr<board::Board> b = Open();
    board::MicrowireEeprom& part = b->eeproms().main_pcb();
    part.SetByte(0x21, 0x5A);
    part.SetByte(0x80, 0xA5);
    std::string expected(part.size(), stored ? '\x11' : '\xFF');
    expected[0x21] = '\x5A';
    expected[0x80] = '\xA5';
    // The board is still alive here, so the bytes cannot have come from a save on its way out.
    EXPECT_EQ(ReadFile(File("main_pcb.bin")), expected);
  }
}

// A program killed after a store's write keeps it: every write is in the
// store's file at once, whether the part had a file before or not, and the
// world as it stood then (the paper moved by hand here) was saved before it.
TEST_F(StateFiles, EveryStoreWriteIsInItsFileAtOnceWithTheWorldSavedBeforeIt) {
  // `write` changes one store through the board, and `bytes` are what must then stand at `offset`
  // in the file `name`.
  struct Case {
    const char* name;
    std::function<void(board::Board&)> write;
    size_t offset;
    std::string bytes;
  };
  const Case cases[] = {
      {"spi_flash.bin",
       [](board::Board& b) {
         b.spi_flash().Load(0x3E0100, {1, 2, 3});
       },
       0x3E0100, "\x01\x02\x03"},
      {"nor.bin",
       [](board::Board& b) {
         const uint8_t bytes[] = {4, 5};
         b.nor().Load(0x100, bytes, sizeof bytes);
       },
       0x100, "\x04\x05"},
      {"msp430.bin",
       [](board::Board& b) {
         // The coprocessor's file starts at kInfoStart, so the address kInfoStart + 8 is offset 8
         // in the file.
         b.coprocessor().LoadMemory(board::Msp430::kInfoStart + 8, {6, 7});
       },
       8, "\x06\x07"},
      {"eeprom.bin", [](board::Board& b) { b.eeproms().eeprom().SetByte(0x41, 0x5A); }, 0x41, "\x5A"},
  };
  for (const Case& c : cases) {
    for (bool stored : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (stored ? ", a stored part" : ", a new part"));
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      if (stored) {
        // Opening and dropping a board makes the stored files. An untouched NOR part may have
        // none, so a blank one of the full size is written; any other size would be refused.
        Open().reset();
        if (!fs::exists(File("nor.bin"))) WriteFile(File("nor.bin"), std::string(board::NorFlash::kSize, '\xFF'));
      }
      std::unique_ptr<board::Board> b = Open();
      // This changes the mechanics without writing a store. The new edge must reach mechanics.txt
      // through the store write that follows.
      b->paper_path().SetLeadingEdge(12345.0);
      c.write(*b);
      EXPECT_EQ(ReadFile(File(c.name)).substr(c.offset, c.bytes.size()), c.bytes);
      EXPECT_NE(ReadFile(File("mechanics.txt")).find("paper-edge 12345\n"), std::string::npos);
    }
  }
}

// A new flash part whose file cannot be made halts the board and changes in
// memory; its next change makes the file, with the earlier changes in it.
TEST_F(StateFiles, ANewFlashWhoseFileCannotBeMadeSavesItsChangesWithTheNextOne) {
  std::unique_ptr<board::Board> b = Open();
  ASSERT_FALSE(fs::exists(File("nor.bin")));
  // A save first writes its data under the name with ".new" added. A directory of that name makes
  // this step fail, even for a user who may write everywhere.
  fs::create_directory(File("nor.bin.new"));
  const uint8_t first[] = {1, 2};
  // The failed save does not throw out of Load; it shows as a pending halt of the CPU.
  b->nor().Load(0x100, first, sizeof first);
  EXPECT_EQ(vcpu::TheCpu().PendingStop(), vcpu::StopReason::kHalt);
  EXPECT_NE(vcpu::TheCpu().StopText().find(File("nor.bin") + ": cannot be saved"), std::string::npos)
      << vcpu::TheCpu().StopText();
  EXPECT_FALSE(fs::exists(File("nor.bin")));
  // The bytes 1 and 2 read as 0x0201, low byte first: the change is in memory although it was not
  // saved.
  EXPECT_EQ(b->nor().HalfWord(0x100), 0x0201);

  fs::remove(File("nor.bin.new"));
  const uint8_t second[] = {3};
  b->nor().Load(0x2000, second, sizeof second);
  const std::string stored = ReadFile(File("nor.bin"));
  ASSERT_EQ(stored.size(), board::NorFlash::kSize);
  EXPECT_EQ(stored.substr(0x100, 2), "\x01\x02");
  EXPECT_EQ(stored[0x2000], '\x03');
  // The first byte that is not blank is the first change at 0x100, so the new file holds the
  // earlier change and nothing stray before it.
  EXPECT_EQ(stored.find_first_not_of('\xFF'), 0x100u);
  EXPECT_FALSE(fs::exists(File("nor.bin.new")));
}

TEST_F(StateFiles, ASaveReplacesTheFileWholeOrLeavesItAsItWas) {
  const std::string path = File("part.bin");
  board::WriteStateFile(path, std::vector<uint8_t>(100, 1));
  // The second save is shorter than the first: if it wrote over the old file without cutting it,
  // 90 old bytes would remain at the end.
  board::WriteStateFile(path, std::vector<uint8_t>(10, 2));
  EXPECT_EQ(ReadFile(path), std::string(10, '\x02'));
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"part.bin"});

  fs::create_directory(path + ".new");  // the new file cannot be made
  try {
    board::WriteStateFile(path, std::vector<uint8_t>(12, 3));
    ADD_FAILURE() << "saved";
  } catch (const board::StateError& e) {
    EXPECT_NE(std::string(e.what()).find(path + ": cannot be saved"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFile(path), std::string(10, '\x02'));

  // A file of the same size within a page is overwritten in place.
  const auto inode = [&] {
    struct stat st = {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
  };
  const ino_t before = inode();
  board::WriteStateFile(path, std::vector<uint8_t>(10, 4));
  EXPECT_EQ(ReadFile(path), std::string(10, '\x04'));
  EXPECT_EQ(inode(), before);
}

// Replaced through a new file (4 MiB) or in place (a page), a file killed
// while it is saved is the old one or the new one.
TEST_F(StateFiles, ASaveKilledHalfWayLeavesTheOldFileOrTheNewOne) {
  // The two sizes take the two ways of saving, so both are killed half-way.
  for (size_t size : {size_t{4} << 20, size_t{4096}}) {
    SCOPED_TRACE(size);
    const std::string path = File("part.bin");
    const std::vector<uint8_t> first(size, 0xAA);
    const std::vector<uint8_t> second(size, 0x55);
    board::WriteStateFile(path, first);
    // Each seed gives another delay from 1 to 30 ms, so the kill lands at different points of a
    // save. A failure names the seed that led to it.
    for (unsigned seed = 1; seed <= 5; ++seed) {
      std::mt19937 random(seed);
      const pid_t saver = ::fork();
      if (saver == 0) {
        try {
          // The child saves without end, starting with `second` because the file holds `first`. It
          // leaves by the kill or, when a save fails, by _exit, which skips the exit handlers
          // inherited from the test program.
          for (int i = 0;; ++i) board::WriteStateFile(path, i % 2 ? first : second);
        } catch (const board::StateError&) {
          ::_exit(1);
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(1000, 30000)(random)));
      ::kill(saver, SIGKILL);
      ::waitpid(saver, nullptr, 0);
      // The child has been waited for, so nothing writes to the file any more while it is read.
      const std::string stored = ReadFile(path);
      EXPECT_TRUE(stored == std::string(first.begin(), first.end()) ||
                  stored == std::string(second.begin(), second.end()))
          << "seed " << seed << ": " << stored.size() << " bytes";
    }
  }
}

TEST_F(StateFiles, ADirectoryInUseIsRefusedNamingItsUserAndFreedWithTheBoard) {
  // Both boards live in this process, so the directory must be refused to a second board of the
  // same program too, and the pid named is the test's own.
  std::unique_ptr<board::Board> first = Open();
  try {
    board::BoardOptions options;
    options.state_dir = dir_;
    board::Board second(options);
    ADD_FAILURE() << "two boards on one directory";
  } catch (const board::StateError& e) {
    EXPECT_NE(std::string(e.what()).find("state directory " + dir_ + " is in use by "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("(pid " + std::to_string(::getpid()) + ")"), std::string::npos) << e.what();
  }
  first.reset();
  // The board Open returns is dropped at once; what counts is that the directory was free again
  // after the reset.
  EXPECT_NO_THROW(Open());
}

TEST_F(StateFiles, AStatePathThatIsNoDirectoryIsRefused) {
  const std::string path = File("notes.txt");
  WriteFile(path, "mine");
  // Open would use the fixture's directory, so the options are filled in here with the path of a
  // plain file.
  board::BoardOptions options;
  options.state_dir = path;
  try {
    board::Board b(options);
    ADD_FAILURE() << "taken";
  } catch (const board::StateError& e) {
    EXPECT_EQ(std::string(e.what()), "state directory " + path + " is not a directory");
  }
  EXPECT_EQ(ReadFile(path), "mine");
}

TEST_F(StateFiles, ADeviceWriteThatCannotBeSavedHaltsTheBoardWithTheReason) {
  std::unique_ptr<board::Board> b = Open();
  fs::create_directory(File("rtc.txt.new"));  // the clock's next save fails
  board::RegWrite32(0x01C2306C, 0x83E70B13);  // unlock the clock
  board::RegWrite32(0x01C23070, 0x95A4F1E0);
  // The store into the clock triggers the save. Unlike the flash Load in the NOR test, a register
  // write throws CpuStop on failure, and the halt with its text stays pending afterwards.
  EXPECT_THROW(board::RegWrite32(0x01C23000, 0x30), vcpu::CpuStop);
  EXPECT_EQ(vcpu::TheCpu().PendingStop(), vcpu::StopReason::kHalt);
  EXPECT_NE(vcpu::TheCpu().StopText().find(File("rtc.txt") + ": cannot be saved"), std::string::npos)
      << vcpu::TheCpu().StopText();
  // The blocking directory goes while the board still exists, so a save made as the board is
  // destroyed does not run into it.
  fs::remove(File("rtc.txt.new"));
}

TEST_F(StateFiles, APartThatCannotBeSavedLeavesTheOthersSaved) {
  std::unique_ptr<board::Board> b = Open();
  fs::create_directory(File("rtc.txt.new"));
  try {
    // Persist must go on past the clock and report its failure by throwing, with the other parts
    // saved.
    b->Persist();
    ADD_FAILURE() << "saved";
  } catch (const board::StateError& e) {
    EXPECT_NE(std::string(e.what()).find(File("rtc.txt") + ": cannot be saved"), std::string::npos) << e.what();
  }
  // Full sizes show that these files were written whole and not just created.
  EXPECT_EQ(fs::file_size(File("spi_flash.bin")), board::SpiNorFlash::kSize);
  EXPECT_EQ(fs::file_size(File("eeprom.bin")), 512u);
  fs::remove(File("rtc.txt.new"));
}

// The mechanics and the ribbon save their numbers in state texts: each is
// written as "%.17g" writes it, so a file reads back to the same doubles.
TEST(StateText, ANumberIsWrittenAsPrintfWritesIt) {
  // The fixed values sit at the edges of the format: the sign of -0.0, the smallest and the
  // largest double, and the switch to an exponent. "%.17g" writes 1e16 as 10000000000000000 but
  // 1e17 as 1e+17, and 0.1 as 0.10000000000000001.
  std::vector<double> values = {0.0, -0.0, 1.0, -2.5, 0.1, 1e-5, 1e16, 1e17, 913.968, 5e-324, 1.7976931348623157e308};
  // A fixed seed gives the same 10000 values on every run, so a failure can be repeated.
  std::mt19937_64 bits(7);
  for (int i = 0; i < 10000; ++i) {
    // Taking all 64 bits at random reaches every exponent, and so can also give denormals,
    // infinities and NaN, which a random range of numbers would miss.
    const uint64_t pattern = bits();
    double value = 0.0;
    std::memcpy(&value, &pattern, sizeof value);
    values.push_back(value);
  }
  for (const double value : values) {
    // The longest output is 24 characters, as in -1.7976931348623157e+308, so 32 leaves room for
    // the closing zero.
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.17g", value);
    ASSERT_EQ(board::StateNumber(value), expected);
  }
}

}  // namespace
