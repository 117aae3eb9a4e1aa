// The board driver's service codes: argument sizes, unknown codes, bounded
// bus windows, block and window copies, NOR command sequences.
#include "firmware/driver/board_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "firmware/driver/time_base.h"
#include "platform/cpu/bus.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

using vcpu::kMilli;

// Fills words before a call, so that a word still holding it counts as not written by the driver.
constexpr BspWord kSentinel = 0x5A5A5A5A5A5A5A5Au;
constexpr char kUndefined[] = "Ioctl: Command=Undefine\n";

using drvtest::Word;

// Buffers that pointer-carrying codes get.
uint8_t g_buffer[512];
// These need static storage: SizeCases() returns their addresses as plain words, and the driver
// uses them after that function has returned.
uint16_t g_length;
uint16_t g_half_words[2] = {0x1234, 0x5678};

// `inputs` may be shorter or longer than `in`. Words it leaves out are 0 in the test's first call
// and kSentinel in its second, so a new row has to list each word whose value matters to the code.
struct SizeCase {
  uint32_t code;
  uint32_t in;   // words copied into the driver
  uint32_t out;  // words copied back
  std::vector<BspWord> inputs;
};

// Every code with fixed sizes, with arguments that keep the call harmless.
std::vector<SizeCase> SizeCases() {
  return {
      {0, 0, 1, {}},
      {1, 4, 4, {1, 0, 0, 0, 0xA5}},  // one byte after the head
      {16, 1, 0, {1}},
      {17, 1, 0, {1}},
      {18, 0, 0, {}},
      {19, 0, 0, {}},
      {32, 1, 2, {5}},
      {33, 1, 2, {5}},
      {34, 4, 3, {5}},
      {35, 0, 2, {}},
      {36, 2, 3, {0xC0000000, 0}},
      {37, 2, 2, {}},
      {38, 1, 1, {}},
      {39, 1, 1, {}},
      {40, 2, 0, {Word(&g_length), Word(g_buffer)}},
      {41, 2, 3, {0, Word(g_buffer)}},
      {42, 4, 4, {0, 0, Word(g_buffer)}},
      {43, 1, 1, {}},
      {44, 1, 1, {}},
      {45, 0, 2, {}},
      {46, 1, 1, {}},
      {48, 2, 3, {0}},
      {49, 2, 3, {0, 0xFF}},
      {64, 1, 1, {}},
      {80, 2, 3, {0x100, 0x1234}},
      {81, 2, 3, {0x100}},
      {82, 2, 3, {0x100, 0x1234}},
      {83, 2, 3, {0x100}},
      {84, 2, 3, {0x100, 0x1234}},
      {85, 2, 3, {0x100}},
      {86, 2, 3, {0x100, 0x1234}},
      {87, 2, 3, {0x100}},
      {98, 8, 8, {0}},  // no destination: refused before any section is read
      {99, 8, 8, {0}},
      {101, 0, 1, {}},
      {128, 2, 3, {0xC0000000, 0x12}},
      {129, 1, 3, {0xC0000000}},
      {130, 2, 3, {0xC0000000, 0x1234}},
      {131, 1, 3, {0xC0000000}},
      {132, 2, 3, {0xC0000000, 0x12345678}},
      {133, 1, 3, {0xC0000000}},
      {134, 5, 0, {0xC0000000, 1, 4, 0, 4}},
      {137, 2, 0, {0xC0000000, 4}},
      {145, 1, 2, {0x60000000}},
      {146, 3, 4, {2, 0x60000000, Word(g_half_words)}},
      {147, 3, 4, {2, 0x60000000, Word(g_buffer)}},
      {162, 7, 7, {0, 1, 0, Word(g_buffer), 0, Word(g_buffer), 1}},
      {178, 5, 5, {0, 0, 0, 0, 0}},
      {179, 3, 3, {0, 0, 0}},
      {192, 1, 1, {}},
      {193, 1, 1, {}},
      {196, 3, 2, {0, Word(g_buffer), 0}},
      {197, 4, 3, {0, 0, Word(g_buffer), 0}},
      {198, 4, 3, {0, 0, Word(g_buffer), 0}},
      {199, 3, 2, {0, 0, 0}},
      {200, 4, 3, {0, 0, Word(g_buffer), 0}},
      {202, 4, 3, {0, 0, Word(g_buffer), 0}},
  };
}

// Each code is called twice: once on a block of minimal size to catch accesses out of bounds, then
// on a long block filled with kSentinel to see which words come back.
TEST(BoardDriver, EachCodeCopiesItsWordsInAndBack) {
  fwtest::TaskBench bench;
  bench.board().fpga_config().SetBitstream({0xA5});
  ASSERT_TRUE(bench.Run([] {
    for (const SizeCase& c : SizeCases()) {
      // A block of exactly the words the code may touch: the sanitizer
      // build reports any access beyond it.
      std::vector<BspWord> exact(std::max<size_t>({c.in, c.out, c.inputs.size(), 1}));
      // Code 1 gets max(4, 4, 5, 1) = 5 words here, as its data byte follows the four head words.
      // The 1 in the maximum gives codes without arguments, such as 18, a real block instead of an
      // empty vector.
      std::copy(c.inputs.begin(), c.inputs.end(), exact.begin());
      BoardDriverIoctl(c.code, exact.data());

      // A longer block: the words from `out` on keep their values, the words
      // from `in` to `out` come back from the driver.
      std::vector<BspWord> block(24, kSentinel);
      std::copy(c.inputs.begin(), c.inputs.end(), block.begin());
      // Taken after the inputs are in place, so that inputs at or past `out` are compared with
      // their own values and not with kSentinel.
      const std::vector<BspWord> before = block;
      BoardDriverIoctl(c.code, block.data());
      // Code 16 has out = 0, so even word 0, its input of 1, must survive the call.
      for (uint32_t i = c.out; i < block.size(); ++i)
        EXPECT_EQ(block[i], before[i]) << "code " << c.code << " word " << i;
      // Words below `in` are skipped because the driver may hand back what it was given, sentinel
      // included. For code 32 (in 1, out 2) this leaves word 1 to check; where `in` reaches `out`,
      // nothing is left.
      for (uint32_t i = std::max<uint32_t>(c.in, c.inputs.size()); i < c.out; ++i) {
        EXPECT_NE(block[i], kSentinel) << "code " << c.code << " word " << i;
      }
    }
  }));
  // A code the driver does not know would log this message, so the table above must hold known
  // codes only.
  EXPECT_EQ(drvtest::CountInConsole(bench.board(), "Ioctl: Command=Undefine"), 0u);
}

// Both ends of a range are included. A code added to the driver has to leave this list and gain a
// row in SizeCases(). Codes 135, 136, 138, 139 and 144 are in neither.
std::vector<uint32_t> UnknownCodes() {
  std::vector<uint32_t> codes;
  const std::pair<uint32_t, uint32_t> ranges[] = {{2, 15},    {20, 31},   {47, 47},   {50, 63},   {65, 79},
                                                  {88, 97},   {100, 100}, {102, 127}, {140, 143}, {148, 161},
                                                  {163, 177}, {180, 191}, {194, 195}, {201, 201}, {203, 300}};
  for (auto [first, last] : ranges) {
    for (uint32_t code = first; code <= last; ++code) codes.push_back(code);
  }
  // Kept out of the ranges because `code <= last` would hold for every uint32_t if last were
  // 0xFFFFFFFF, and the loop would not end.
  codes.push_back(0xFFFFFFFF);
  return codes;
}

TEST(BoardDriver, UnknownCodesLogOnceAndChangeNothing) {
  fwtest::TaskBench bench;
  const std::vector<uint32_t> codes = UnknownCodes();
  ASSERT_TRUE(bench.Run([&] {
    for (uint32_t code : codes) {
      // Written before the call, so that whatever the call logs lies between this marker and the
      // next one.
      syslog(LOG_EMERG, "code %u", code);
      BspWord block[16];
      std::fill(std::begin(block), std::end(block), kSentinel);
      BoardDriverIoctl(code, block);
      for (BspWord w : block) EXPECT_EQ(w, kSentinel) << "code " << code;
    }
    // Closes the text of the last code, which has no following marker.
    syslog(LOG_EMERG, "end");
  }));
  // Lets the printer run on for another 10 ms before the console text is read.
  ASSERT_TRUE(bench.printer().RunFor(10 * kMilli));
  // Each code's marker line is followed by exactly one message.
  const std::string text = fwtest::ConsoleText(bench.board());
  for (size_t i = 0; i < codes.size(); ++i) {
    // The line feed belongs to the marker: without it "code 2" would also match the start of "code
    // 20".
    const std::string marker = "code " + std::to_string(codes[i]) + "\n";
    const size_t at = text.find(marker);
    ASSERT_NE(at, std::string::npos) << codes[i];
    const size_t next = text.find(i + 1 < codes.size() ? "code " : "end", at + marker.size());
    const std::string between = text.substr(at + marker.size(), next - at - marker.size());
    // Two line feeds are expected: kUndefined carries one itself and the log adds one to each
    // entry, as the markers show, which are sent without any.
    EXPECT_EQ(between, std::string(kUndefined) + "\n") << codes[i];
  }
}

TEST(BoardDriver, NoOperationCodesAndInputWrappers) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    EXPECT_EQ(BspNop18(8), 0);
    EXPECT_EQ(BspNop19(0), 0);
    // 8 is accepted above and 9 is refused. The refusal comes back as -1 and leaves no "Ioctl"
    // text on the console, which the count after the run checks.
    EXPECT_EQ(BspNop18(9), -1);
    EXPECT_EQ(BspIrqEnable(9), -1);
    EXPECT_EQ(BspIrqDisable(9), -1);
  }));
  EXPECT_EQ(drvtest::CountInConsole(bench.board(), "Ioctl"), 0u);
}

// The USB task must see when a poll or a send failed: the driver's result
// comes back through the board driver.
TEST(BoardDriver, UsbPollAndSendPassTheDriversFailureBack) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    const uint8_t byte = 0;
    // Not opened yet: the USB driver refuses the zero handle.
    EXPECT_EQ(BspUsbPoll(), -1);
    EXPECT_EQ(BspUsbSend(&byte, 1), -1);
    // The order matters: the same poll that failed before the open must succeed after it.
    ASSERT_EQ(BspUsbOpen(), 0);
    EXPECT_EQ(BspUsbPoll(), 0);
    EXPECT_EQ(BspUsbSend(&byte, 0), 0);
    // A null buffer with a length has its own result, -2, distinct from the -1 of a port that is
    // not open. The zero-length send above succeeds.
    EXPECT_EQ(BspUsbSend(nullptr, 5), -2);
  }));
}

// ---- bounded bus access ----

struct WindowCase {
  uint32_t address;
  unsigned width;
  bool accepted;
};

// The rows probe the window edges, and the whole access must fit, not just its first byte: four
// bytes at 0x607FFFFC end exactly at 0x60800000 and pass, while at 0x607FFFFE they would run two
// bytes over and are refused.
const WindowCase kWindowCases[] = {
    {0x60000000, 2, true},  {0x607FFFFC, 4, true},  {0x607FFFFE, 4, false}, {0x5FFFFFFE, 2, false},
    {0x60800000, 1, false}, {0xC0000000, 4, true},  {0xC7FFFFFF, 1, true},  {0xC7FFFFFE, 4, false},
    {0x80013000, 4, true},  {0x80013FFE, 2, true},  {0x80012FFF, 1, false}, {0x80014000, 1, false},
    {0x01E26000, 4, true},  {0x01E260FC, 4, true},  {0x01E26100, 4, false}, {0x64000070, 2, true},
    {0x6400007E, 2, true},  {0x6400006E, 2, false}, {0x64000080, 2, false}, {0x00001000, 4, false},
};

// Widens every result to 32 bits. For widths 1 and 2 a refused read yields the local's initial 0;
// for width 4 the caller's variable goes straight to the driver, so the caller has to set it to 0
// beforehand for the check on refused reads.
int32_t ReadWidth(uint32_t address, unsigned width, uint32_t* value) {
  switch (width) {
    case 1: {
      uint8_t v = 0;
      const int32_t r = BspRead8(address, &v);
      *value = v;
      return r;
    }
    case 2: {
      uint16_t v = 0;
      const int32_t r = BspRead16(address, &v);
      *value = v;
      return r;
    }
    default: return BspRead32(address, value);
  }
}

TEST(BoardDriver, BusAccessStaysInsideItsWindows) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    for (const WindowCase& c : kWindowCases) {
      uint32_t value = 0;
      EXPECT_EQ(ReadWidth(c.address, c.width, &value), c.accepted ? 0 : -1) << std::hex << c.address;
      if (!c.accepted) {
        EXPECT_EQ(value, 0u) << std::hex << c.address;
      }
    }
  }));
}

TEST(BoardDriver, WindowsMapOntoTheirDevices) {
  fwtest::TaskBench bench;
  const uint8_t flash[] = {0x34, 0x12, 0x78, 0x56};
  // The bus is little-endian: bytes 34 12 read as the half-word 0x1234, and with 78 56 after them
  // as the word 0x56781234.
  bench.board().nor().Load(0, flash, sizeof flash);
  ASSERT_TRUE(bench.Run([] {
    uint16_t half = 0;
    EXPECT_EQ(BspRead16(0x60000000, &half), 0);
    EXPECT_EQ(half, 0x1234);
    uint32_t word = 0;
    EXPECT_EQ(BspRead32(0x60000000, &word), 0);
    EXPECT_EQ(word, 0x56781234u);

    // The GPIO window reaches the set register of banks 0/1.
    EXPECT_EQ(BspWrite32(0x01E26018, 1u << 6), 0);
    EXPECT_EQ(BspRead32(0x01E26014, &word), 0);
    // Just bit 6 is tested, as the register holds the state of other pins too.
    EXPECT_TRUE(word & 1u << 6);

    EXPECT_EQ(BspWrite16(0x80013004, 0xBEEF), 0);
    // Read back through a direct bus pointer and not through BspRead16, so that an address error
    // shared by the driver's reads and writes cannot hide.
    EXPECT_EQ(*board::BusPtr<uint16_t>(0x80013004), 0xBEEF);
    EXPECT_EQ(BspWrite8(0xC0001003, 0x7F), 0);
    EXPECT_EQ(*board::BusPtr<uint8_t>(0xC0001003), 0x7F);

    EXPECT_EQ(BspWrite16(0x64000070, 1), 0);
    // The first address past the window that starts at 0x80013000: writes are bounded like reads.
    EXPECT_EQ(BspWrite32(0x80014000, 1), -1);
  }));
  // The single pulse comes from writing 1 to 0x64000070 in the run above.
  EXPECT_EQ(bench.board().fpga().ServicePulses(), 1u);
}

// ---- two-dimensional block transfer ----

TEST(BoardDriver, BlockTransferMovesRowsWithTheStride) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    uint8_t* sdram = board::BusPtr<uint8_t>(0xC0100000);
    for (int i = 0; i < 64; ++i) sdram[i] = static_cast<uint8_t>(i);
    // Three rows of five bytes, 16 apart, so row r starts at r * 16. The caller's buffer holds the
    // rows without gaps: its byte 5 is SDRAM byte 16, its byte 10 is SDRAM byte 32.
    BspSetBlockTransfer(0xC0100000, 3, 5, 0, 16);
    // Five bytes more than the 3 * 5 that are transferred; they must keep 0xEE.
    uint8_t rows[20];
    std::fill(std::begin(rows), std::end(rows), 0xEE);
    BspReadBlock2D(rows);
    const uint8_t want[15] = {0, 1, 2, 3, 4, 16, 17, 18, 19, 20, 32, 33, 34, 35, 36};
    EXPECT_TRUE(std::equal(want, want + 15, rows));
    EXPECT_TRUE(std::all_of(rows + 15, rows + 20, [](uint8_t b) { return b == 0xEE; }));

    const uint8_t put[15] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4};
    // No new set-up: the address, row count and stride given before the read still apply to the
    // write.
    BspWriteBlock2D(put);
    EXPECT_EQ(sdram[0], 0xA0);
    EXPECT_EQ(sdram[4], 0xA4);
    EXPECT_EQ(sdram[5], 5);  // between the rows: untouched
    EXPECT_EQ(sdram[16], 0xB0);
    // The last byte of the last row, 2 * 16 + 4 = 36; byte 37 is the first one behind it.
    EXPECT_EQ(sdram[36], 0xC4);
    EXPECT_EQ(sdram[37], 37);
  }));
}

TEST(BoardDriver, BlockTransferRefusesWhatItCannotHold) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    struct Case {
      uint32_t sdram, rows, bytes, stride;
    };
    // In the third case row 1 would start at 0xC7FFFF00 + 0x100 = 0xC8000000, just past SDRAM,
    // though row 0 fits. In the fifth, 0x10001 * 0x10001 is 0x100020001, which 32-bit arithmetic
    // would cut to 0x20001, so the size has to be judged before it wraps.
    const Case cases[] = {
        {0xC0400000, 4097, 1, 1},           // more than the staging buffer
        {0xC0400000, 2, 2049, 4096},        // likewise
        {0xC7FFFF00, 2, 16, 0x100},         // the last row leaves SDRAM
        {0xBFFFFFF0, 1, 16, 16},            // starts below SDRAM
        {0xC0400000, 0x10001, 0x10001, 0},  // rows x bytes beyond 32 bits
    };
    // Longer than the 4098 bytes of the second case, so that a transfer accepted by mistake there
    // shows up as changed bytes instead of overrunning the buffer.
    std::vector<uint8_t> rows(8192, 0xEE);
    for (const Case& c : cases) {
      BspSetBlockTransfer(c.sdram, c.rows, c.bytes, 0, c.stride);
      BspReadBlock2D(rows.data());
      EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](uint8_t b) { return b == 0xEE; })) << c.rows;
      BspWriteBlock2D(rows.data());
    }
    // The write attempts offered 0xEE bytes, so 0 here shows that the third case was refused as a
    // whole, including its first row, which would have fitted.
    EXPECT_EQ(*board::BusPtr<uint8_t>(0xC7FFFF00), 0);
    EXPECT_EQ(*board::BusPtr<uint8_t>(0xC0400000), 0);
  }));
}

// ---- window copies ----

TEST(BoardDriver, WindowCopiesStayInFlashOrSdram) {
  fwtest::TaskBench bench;
  const uint8_t flash[] = {1, 2, 3, 4, 5};
  // Five bytes from 0x7FFFFB fill the flash up to its last byte, 0x7FFFFF.
  bench.board().nor().Load(0x7FFFFB, flash, sizeof flash);
  ASSERT_TRUE(bench.Run([] {
    uint8_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    const uint32_t flash_end[2] = {0x607FFFFB, 5};
    // A copy takes two calls: this one sets the address and length, and the read or write that
    // follows brings only the buffer.
    BspSetWindow(flash_end);
    BspReadWindow(buffer);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[4], 5);
    EXPECT_EQ(buffer[5], 0xEE);

    const uint8_t data[4] = {9, 8, 7, 6};
    const uint32_t in_sdram[2] = {0xC0200001, 4};
    BspSetWindow(in_sdram);
    BspWriteWindow(data);
    uint32_t copied = 0;
    // The address is odd, so the word is copied out bytewise instead of being read through a
    // uint32_t pointer. Bytes 9, 8, 7, 6 give 0x06070809 in little-endian order.
    std::memcpy(&copied, board::BusToHost(0xC0200001, 4), 4);
    EXPECT_EQ(copied, 0x06070809u);
    // This window lies in flash, where the write must have no effect: after the run the half-word
    // at 0x7FFFFC still consists of the loaded bytes 2 and 3, that is 0x0302.
    const uint32_t in_flash[2] = {0x607FFFFB, 4};
    BspSetWindow(in_flash);
    BspWriteWindow(data);

    // Past the end of a window, or in a window without copies: nothing.
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    // The first request ends one byte past the flash, the second four bytes past SDRAM, and the
    // last starts one byte below the flash. 0x80013000 accepts single accesses but no window
    // copies.
    const uint32_t refused[][2] = {{0x607FFFFB, 6}, {0xC7FFFFFC, 8}, {0x80013000, 4}, {0x5FFFFFFF, 2}};
    for (const auto& request : refused) {
      BspSetWindow(request);
      BspReadWindow(buffer);
      BspWriteWindow(data);
      EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](uint8_t b) { return b == 0xEE; }));
    }
    EXPECT_EQ(*board::BusPtr<uint32_t>(0x80013000), 0u);
  }));
  // A plain write does not program the flash.
  EXPECT_EQ(bench.board().nor().HalfWord(0x7FFFFC), 0x0302);
}

// ---- NOR flash ----

TEST(BoardDriver, NorRawSequenceRunsUpToTheEndMark) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    // The end mark alone is a valid sequence. The driver replaces the mark with a system time,
    // which the two checks below bracket between `before` and `before + 5`.
    BspWord only_end[16] = {0xFFFFFFFF};
    SYSTIM before = 0;
    get_tim(&before);
    BspNorRawSequence(only_end);
    EXPECT_GE(only_end[0], before);
    EXPECT_LT(only_end[0], before + 5);

    // A program command written as a raw sequence.
    BspWord program[16] = {0x60000AAA, 0xAA, 0x60000554, 0x55, 0x60000AAA, 0xA0, 0x60000010, 0x1234, 0xFFFFFFFF};
    // The initializer leaves these words 0; with the sentinel in them, a write behind the end mark
    // becomes visible.
    std::fill(program + 9, program + 16, kSentinel);
    // The words are pairs of address and value. Four pairs take words 0 to 7, so the mark sits in
    // word 8 and is the one that receives the time.
    BspNorRawSequence(program);
    EXPECT_NE(program[8], 0xFFFFFFFFu);
    EXPECT_EQ(program[9], kSentinel);
    // A NOR program operation goes on after its last bus write; the pause lets it finish before
    // the next sequence.
    WaitMs(2);

    // Without an end mark, or with an address outside the flash: nothing.
    const BspWord program_pairs[8] = {0x60000AAA, 0xAA, 0x60000554, 0x55, 0x60000AAA, 0xA0, 0x60000020, 0x00FF};
    BspWord no_end[16];
    // The same four pairs twice fill all 16 words and leave no room for an end mark. Each pair is
    // valid by itself, so running them before looking for the mark would show up as a further
    // program operation.
    std::copy(program_pairs, program_pairs + 8, no_end);
    std::copy(program_pairs, program_pairs + 8, no_end + 8);
    BspNorRawSequence(no_end);
    BspWord outside[16] = {0x60000AAA, 0xAA, 0x5FFFFFFE, 0x55, 0xFFFFFFFF};
    BspNorRawSequence(outside);
    // The mark was not replaced by a time, which is how a caller can tell that the sequence was
    // refused. Its second address lies two bytes below the flash.
    EXPECT_EQ(outside[4], 0xFFFFFFFFu);
  }));
  EXPECT_EQ(bench.board().nor().HalfWord(0x10), 0x1234);
  // One operation, from `program`; the refused sequences aimed at 0x60000020 added none.
  EXPECT_EQ(bench.board().nor().Programs(), 1u);
}

TEST(BoardDriver, NorProgramReadAndErase) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    const uint16_t data[2] = {0x1122, 0x3344};
    EXPECT_EQ(BspNorProgram(3, 0x60010000, data), 0);  // 3 bytes: two half-words
    // The third element is a guard: a length of 3 is rounded up to 4 bytes, so reading it must
    // fill two half-words and stop.
    uint16_t read[3] = {0, 0, 0xEEEE};
    EXPECT_EQ(BspNorRead(3, 0x60010000, read), 0);
    EXPECT_EQ(read[0], 0x1122);
    EXPECT_EQ(read[1], 0x3344);
    EXPECT_EQ(read[2], 0xEEEE);

    // Any address inside the sector will do: this one is two bytes past the data's start, yet the
    // half-word before it is erased as well.
    EXPECT_EQ(BspNorEraseSector(0x60010002), 0);
    EXPECT_EQ(BspNorRead(4, 0x60010000, read), 0);
    EXPECT_EQ(read[0], 0xFFFF);
    EXPECT_EQ(read[1], 0xFFFF);

    // Ranges beyond the flash are refused.
    EXPECT_EQ(BspNorRead(4, 0x607FFFFE, read), -1);
    EXPECT_EQ(BspNorProgram(2, 0x60800000, data), -1);
    EXPECT_EQ(BspNorEraseSector(0x60800000), -1);
  }));
  // Counted per half-word: the 3-byte request made two operations, and the refused one none.
  EXPECT_EQ(bench.board().nor().Programs(), 2u);
  EXPECT_EQ(bench.board().nor().Erases(), 1u);
}

TEST(BoardDriver, NorFailureIsReportedAndTheFlashReadsAgain) {
  fwtest::TaskBench bench;
  const uint8_t old[] = {0x55, 0xAA};
  bench.board().nor().Load(0x20000, old, sizeof old);
  // The program and the erase below use up the two failures in that order, so the last program
  // goes through.
  bench.board().nor().FailNextOperations(2);
  ASSERT_TRUE(bench.Run([] {
    const uint16_t data = 0x0F0F;
    EXPECT_EQ(BspNorProgram(2, 0x60020000, &data), -1);
    EXPECT_EQ(BspNorEraseSector(0x60020000), -1);
    uint16_t read = 0;
    // Reading between the failures and the retry shows that the flash delivers its contents again,
    // and that neither failed operation changed them.
    EXPECT_EQ(BspNorRead(2, 0x60020000, &read), 0);
    EXPECT_EQ(read, 0xAA55);
    EXPECT_EQ(BspNorProgram(2, 0x60020000, &data), 0);
  }));
  // Programming can only turn ones into zeros, and the erase failed, so the new data is combined
  // with the old: 0xAA55 & 0x0F0F = 0x0A05.
  EXPECT_EQ(bench.board().nor().HalfWord(0x20000), 0xAA55 & 0x0F0F);
}

TEST(BoardDriver, NorContentsPersist) {
  // Both benches get the same options, and the inner scope destroys the first before the second
  // starts, so the value must outlive the board that wrote it.
  const board::BoardOptions options = fwtest::BenchOptions();
  {
    fwtest::TaskBench bench(options);
    ASSERT_TRUE(bench.Run([] {
      const uint16_t data = 0xC0DE;
      EXPECT_EQ(BspNorProgram(2, 0x60400000, &data), 0);
    }));
  }
  fwtest::TaskBench bench(options);
  ASSERT_TRUE(bench.Run([] {
    uint16_t read = 0;
    EXPECT_EQ(BspRead16(0x60400000, &read), 0);
    EXPECT_EQ(read, 0xC0DE);
  }));
}

}  // namespace
