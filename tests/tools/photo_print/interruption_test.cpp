// SIGINT or SIGTERM on photo_print, at a point the program told on its
// output (mid-print, or as its new printer leaves the factory): the program
// stops its printer, removes the printer's folder from $TMPDIR, writes no
// PNG, says it was interrupted and exits with 128 + the signal, on both
// models.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "tests/support/child_program.h"
#include "tests/support/temp_dirs.h"

namespace {

TEST(PhotoPrint, ASignalStopsThePrinterRemovesItsFolderAndWritesNoPng) {
  const struct {
    const char* path;
    std::string name;
  } programs[] = {{PHOTO_PRINT_5360, "photo_print"}, {PHOTO_PRINT_5310, "photo_print5310"}};
  const struct {
    int signal;
    const char* signal_name;
    const char* after;  // the line it comes after, past the program's name
  } cases[] = {
      {SIGINT, "SIGINT", ": ready after"},  // the print has begun
      {SIGTERM, "SIGTERM", ": a new"},      // the factory makes the printer
  };
  for (const auto& program : programs) {
    for (const auto& c : cases) {
      SCOPED_TRACE(program.name + " " + c.signal_name);
      const std::string dir = testsupport::MakeTempDir("photo-print-signal", "/tmp");
      const std::string out = dir + "/printed.png";
      testsupport::ChildOptions options;
      options.settings = {"TMPDIR=" + dir};
      testsupport::ChildProgram run({program.path, "--size", "600x400", "--out", out}, options);
      ASSERT_TRUE(run.AwaitLine(program.name + c.after)) << run.Out() << run.Err();
      run.Signal(c.signal);
      EXPECT_EQ(run.Wait(), 128 + c.signal) << run.Out();
      EXPECT_EQ(run.Err(), program.name + ": interrupted by " + c.signal_name +
                               ": the printer was stopped and its folder removed; no PNG written\n");
      EXPECT_FALSE(std::filesystem::exists(out));
      EXPECT_TRUE(std::filesystem::is_empty(dir)) << "the printer's folder was left in " << dir;
    }
  }
}

}  // namespace
