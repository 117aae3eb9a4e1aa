/*
 * Runs the RF-tag displays on a 16-column LCD line, reaching the tag through the CRftagMng passed
 * in and drawing through the local Show helpers. The dump and lock screens make a fresh access
 * after each key press, blocking in WaitPanelKey, while the reader status and write screens repeat
 * theirs whenever KeyWithin times out. The two check screens instead run counted write-and-verify
 * passes, pumping the host channel between them. Both write screens share g_ulTestWord, so its
 * sequence carries on from one to the other.
 */
#include "firmware/panel/rftag_screens.h"

#include <cstdio>
#include <cstring>

#include "firmware/core/host_pump.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/num_text.h"
#include "firmware/driver/rftag_driver.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/rftag_mng.h"
#include "platform/kernel/crt.h"

namespace {

constexpr uint32_t kTestBlock = 12;
// Adds one to each byte, so 0x01234567 becomes 0x02244668; a byte at 0xFF carries into the next.
constexpr uint32_t kTestStep = 0x01010101;
constexpr uint32_t kLoopCycles = 1000;
constexpr uint32_t kLockShowMs = 2000;
constexpr uint32_t kRefreshMs = 500;
constexpr uint32_t kReaderStatusWaits = 300;
constexpr const char* kTurns[4] = {" ...", ". ..", ".. .", "... "};

// The word the write screens write next.
FW_RAM uint32_t g_ulTestWord = 0x01234567;

// Keeps the native byte order, mirroring the memcpy of g_ulTestWord in the write screens, so a
// word read back intact compares equal to the one written.
uint32_t ToWord(const uint8_t* bytes) {
  uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

void ShowText(const char* text, uint16_t start, uint16_t count) { g_cLcd.WriteText(text, start, count); }

// A whole line 1, padded with blanks.
void ShowLine(const char* text) {
  char line[16];
  uint32_t i = 0;
  // The length test comes first, so longer text is cut at 16 columns and needs no terminator
  // within them.
  for (; i < sizeof line && text[i] != '\0'; ++i) line[i] = text[i];
  for (; i < sizeof line; ++i) line[i] = ' ';
  ShowText(line, 0, 16);
}

void ShowReaderLine() {
  const SRftagReaderState& reader = RftagReaderState();
  char line[40];
  std::snprintf(line, sizeof line, "%2d_%1X/O:%1d/A:%d/M:%d", static_cast<int>(reader.lLastResult),
                static_cast<unsigned>(g_ucRftagIsoControl), static_cast<int>(reader.ulOscillator),
                static_cast<int>(reader.ulAuxiliary), static_cast<int>(reader.ulMain));
  // The formatted text can run past the display, so it is cut to 16 columns; a shorter one still
  // ends at its own terminator.
  line[16] = '\0';
  ShowLine(line);
}

void RefreshModeBits(CRftagMng* mng) {
  uint32_t o = 0, a = 0, m = 0;
  // The three values are dropped here; the reader line takes its figures from RftagReaderState()
  // instead.
  mng->readModeBits(&o, &a, &m);
}

void ShowDecimal(uint32_t value, uint16_t start, uint32_t digits) {
  char text[12];
  ShowText(DecToText(text, value, digits), start, static_cast<uint16_t>(digits));
}

void ShowHex(uint32_t value, uint16_t start, uint32_t digits) {
  char text[12];
  ShowText(HexToText(text, value, digits), start, static_cast<uint16_t>(digits));
}

// Keys in 1 ms waits: the key, or 0 when none came in `ms`.
uint32_t KeyWithin(uint32_t ms) {
  for (uint32_t i = 0; i < ms; ++i) {
    uint32_t key = 0;
    if (g_cKeyMng.WaitKey(1, &key) == 1) return key;
  }
  return 0;
}

uint32_t TestBlock(uint32_t n) {
  const uint32_t block = n & 63;
  // Blocks 0 to 11 stay untouched by the check screens: n = 5 and n = 70 (70 & 63 = 6) both give
  // 12, n = 77 gives 13, and n = 63 gives 60.
  return block < 12 ? 12 : block > 60 ? 60 : block;
}

uint32_t NextBlock(uint32_t block, uint32_t key) {
  if (key == kKeyPlus) return (block + 1) & 63;
  // Adding 63 modulo 64 steps back by one without going below zero: 0 becomes 63. Other keys leave
  // the block as it is.
  if (key == kKeyMinus) return (block + 63) & 63;
  return block;
}

}  // namespace

void RftagReaderStatusScreen(CRftagMng* mng) {
  bool reader_line = false;
  for (;;) {
    uint8_t uid[8] = {};
    const int32_t result = mng->rfReadUid(uid);
    RefreshModeBits(mng);
    ShowLine("");
    if (reader_line) {
      ShowReaderLine();
    } else if (result != 0) {
      ShowLine("Failed.");
    } else {
      // The last UID byte goes first, two digits each, filling all 16 columns.
      for (uint32_t i = 0; i < 8; ++i) ShowHex(uid[7 - i], static_cast<uint16_t>(2 * i), 2);
    }
    const uint32_t key = KeyWithin(kReaderStatusWaits);
    if (key == kKeyMenu) {
      reader_line = !reader_line;
    } else if (key != 0) {
      return;
    }
  }
}

void RftagBlockDumpScreen(CRftagMng* mng) {
  uint32_t block = 0;
  for (;;) {
    ShowLine("Block  :");
    ShowDecimal(block, 5, 2);
    uint8_t data[4] = {};
    if (mng->rfReadBlock(block, data) == 0) {
      ShowHex(ToWord(data), 8, 8);
    } else {
      ShowText("Failed. ", 8, 8);
    }
    const uint32_t key = WaitPanelKey();
    if (key == kKeyClear) return;
    block = NextBlock(block, key);
  }
}

void RftagRsDumpScreen(CRftagMng* mng) {
  uint32_t group = 0;
  for (;;) {
    ShowLine("RS  -  :");
    ShowDecimal(group * 8, 2, 2);
    ShowDecimal(group * 8 + 7, 5, 2);
    uint8_t status[8] = {};
    // Each call fills four entries, so a group of eight takes two, and both must succeed before
    // anything is shown. Group 3 reads from blocks 24 and 28.
    if (mng->rfGetBlockStatus(group * 8, status) == 0 && mng->rfGetBlockStatus(group * 8 + 4, status + 4) == 0) {
      for (uint32_t i = 0; i < 8; ++i) ShowHex(status[i], static_cast<uint16_t>(8 + i), 1);
    } else {
      ShowText("Failed. ", 8, 8);
    }
    const uint32_t key = WaitPanelKey();
    if (key == kKeyClear) return;
    if (key == kKeyPlus) group = (group + 1) & 7;
    if (key == kKeyMinus) group = (group + 7) & 7;
  }
}

void RftagTagCheckLoopScreen(CRftagMng* mng) {
  ShowLine("TagChecking ... ");
  uint32_t failures = 0;
  for (uint32_t n = 0; n < kLoopCycles; ++n) {
    const bool failed = mng->writeVerifyBlock(TestBlock(n), n) != 0;
    if (failed) ++failures;
    // A failed pass replaces the turning pattern with four dots until the next pass redraws it.
    ShowText(failed ? "...." : kTurns[n % 4], 12, 4);
    PumpHostChannel();
  }
  ShowLine("TagErr:");
  ShowDecimal(failures, 7, 4);
  ShowText("/", 11, 1);
  ShowDecimal(kLoopCycles, 12, 4);
  WaitPanelKey();
}

void RftagTagCheckScreen(CRftagMng* mng) {
  ShowLine("TagChk :");
  for (uint32_t n = 0;; ++n) {
    ShowHex(n, 8, 8);
    const int32_t result = mng->writeVerifyBlock(TestBlock(n), n);
    if (result != 0) {
      // Only columns 0 to 7 are overwritten, so the pass number that failed stays readable on the
      // right.
      ShowText(result == -1 ? "WriteErr" : result == -2 ? "ReadErr " : "VrfyErr ", 0, 8);
      break;
    }
    // Tested before the increment, since ++n would wrap to 0 and start the whole run again.
    if (n == 0xFFFFFFFF) {
      ShowLine("RftagCheck OK!");
      break;
    }
    PumpHostChannel();
  }
  WaitPanelKey();
}

void RftagLockStatusScreen(CRftagMng* mng) {
  uint32_t block = 0;
  for (;;) {
    ShowLine("Block  :");
    ShowDecimal(block, 5, 2);
    uint8_t status[4] = {};
    // Status is fetched for the aligned group of four that holds the block, then indexed by its
    // low two bits: block 6 reads from 4 and takes entry 2.
    if (mng->rfGetBlockStatus(block & ~3u, status) != 0) {
      ShowText("Failed. ", 8, 8);
    } else {
      const uint8_t value = status[block & 3];
      ShowText(value == 0 ? "Unlocked" : value == 1 ? "Locked-U" : value == 2 ? "Locked-F" : "Unkown  ", 8, 8);
    }
    const uint32_t key = WaitPanelKey();
    if (key == kKeyClear) return;
    // One press of Enter locks the displayed block, with no further question. NextBlock then
    // leaves the number unchanged, so the next pass shows that block's new status.
    if (key == kKeyEnter) {
      ShowLine("Locking ...");
      ShowLine(mng->rfLockBlock(block) == 0 ? "Success !" : "Failed ....");
      WaitMs(kLockShowMs);
    }
    block = NextBlock(block, key);
  }
}

void RftagWriteBlockScreen(CRftagMng* mng) {
  bool reader_line = false;
  for (;;) {
    uint8_t data[4];
    std::memcpy(data, &g_ulTestWord, sizeof data);
    const int32_t result = mng->rfWriteBlock(kTestBlock, data);
    RefreshModeBits(mng);
    if (reader_line) {
      ShowReaderLine();
    } else {
      ShowLine(result == 0 ? "W1Block Success!" : "W1Block Failed..");
      // Advances after the write whatever its result, but not while the reader line is shown, so
      // that view keeps writing the same word.
      g_ulTestWord += kTestStep;
    }
    const uint32_t key = KeyWithin(kRefreshMs);
    if (key == kKeyMenu) {
      reader_line = !reader_line;
    } else if (key != 0) {
      return;
    }
  }
}

void RftagWriteReadScreen(CRftagMng* mng) {
  // Without retries, a single failed access shows up as NG. The count is set to 1 on the only way
  // out, so any added exit must do the same.
  mng->setRetryCount(0);
  uint32_t view = 0;
  for (;;) {
    // Stepped before the write, unlike in RftagWriteBlockScreen, so the word displayed below is
    // the one just sent.
    g_ulTestWord += kTestStep;
    uint8_t data[4];
    std::memcpy(data, &g_ulTestWord, sizeof data);
    const int32_t written = mng->rfWriteBlock(kTestBlock, data);
    uint8_t read[4] = {};
    const int32_t got = mng->rfReadBlock(kTestBlock, read);
    RefreshModeBits(mng);
    char line[24];
    if (view == 0) {
      std::snprintf(line, sizeof line, "W-%s: %08Xh ", written == 0 ? "OK" : "NG", static_cast<unsigned>(g_ulTestWord));
      ShowLine(line);
    } else if (view == 1) {
      ShowReaderLine();
    } else {
      std::snprintf(line, sizeof line, "R-%s: %08Xh ", got == 0 ? "OK" : "NG", static_cast<unsigned>(ToWord(read)));
      ShowLine(line);
    }
    const uint32_t key = KeyWithin(kRefreshMs);
    if (key == kKeyMenu) {
      // Menu cycles from the write result to the reader line, the read result and back; the write
      // and read run on every pass whichever is shown.
      view = (view + 1) % 3;
    } else if (key != 0) {
      mng->setRetryCount(1);
      return;
    }
  }
}
