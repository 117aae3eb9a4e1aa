// The mailbox between the USB task and the application task: both sides
// driven from one bench task, step by step.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/time_base.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/usb_task.h"
#include "protocol/usb_protocol.h"
#include "tests/support/fw_bench.h"

namespace {

constexpr uint16_t kGetEepromMaintenance = 0x800D;   // answered with reply 13, result 2
constexpr uint16_t kSetEepromMaintenance = 0x800E;   // answered with reply 14
constexpr uint16_t kMaintenancePermission = 0x8013;  // also answered with reply 14
constexpr uint16_t kNoHandler = 0x8008;
constexpr uint32_t kLimitMs = 10000;

void ResetChannel() {
  InitHostMailboxes();
  InitHostChannel();
  InitUsbCommandLayer();
}

uint16_t Word(uint32_t area, uint32_t index) {
  uint16_t value = 0;
  EXPECT_EQ(ReadMailboxWord(area, index, &value), 0);
  return value;
}

// The USB task's command phase for a request to the application task.
void PostRequest(uint16_t code) {
  const uint8_t payload[2] = {0x12, 0x34};
  StageAppRequest(sizeof payload, code, payload);
  ExpectAppAnswer(code, kLimitMs);
  SetReplyResult(kReplyClassDone);
}

TEST(HostChannel, RequestIsAnsweredThroughBothAreas) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    ResetChannel();
    PostRequest(kGetEepromMaintenance);
    PollAppMailbox();  // posts into area 2, word 0 last
    EXPECT_EQ(Word(kMailboxToApp, 0), kMailboxPresent);
    EXPECT_EQ(Word(kMailboxToApp, 2), kGetEepromMaintenance);
    EXPECT_EQ(Word(kMailboxToApp, 3), 0x3412);
    PollHostChannel();  // received and dispatched: reply 13 queued
    EXPECT_EQ(Word(kMailboxToApp, 0), 0);
    EXPECT_EQ(ReplyQueueCount(), 1);
    PollHostChannel();  // the reply goes into area 1
    EXPECT_EQ(Word(kMailboxToUsb, 0), kMailboxPresent);
    PollAppMailbox();  // taken by the USB task
    EXPECT_EQ(Word(kMailboxToUsb, 0), 0);
    WaitAppAnswer();
    EXPECT_EQ(g_sHostReply.ucClass, kReplyClassNotAvailable);
    EXPECT_EQ(g_sHostReply.ucKind, kReplyKindRefused);
    PollHostChannel();  // area 1 free again: the code leaves the queue
    EXPECT_EQ(ReplyQueueCount(), 0);
  }));
}

TEST(HostChannel, RequestWithoutHandlerTimesOutAndIsNotAnsweredLater) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    ResetChannel();
    PostRequest(kNoHandler);
    PollAppMailbox();
    PollHostChannel();  // dropped: no handler
    EXPECT_EQ(Word(kMailboxToApp, 0), 0);
    EXPECT_EQ(ReplyQueueCount(), 0);
    WaitMs(kLimitMs - 10);
    WaitAppAnswer();
    EXPECT_EQ(g_sHostReply.ucClass, kReplyClassDone);  // still waiting
    WaitMs(20);
    WaitAppAnswer();
    EXPECT_EQ(g_sHostReply.ucClass, kReplyClassNoAnswer);
  }));
}

TEST(HostChannel, UnreadRequestIsWithdrawnAtTheTimeOut) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    ResetChannel();
    PostRequest(kGetEepromMaintenance);
    PollAppMailbox();
    WaitMs(kLimitMs + 1);
    WaitAppAnswer();
    EXPECT_EQ(g_sHostReply.ucClass, kReplyClassNoAnswer);
    EXPECT_EQ(Word(kMailboxToApp, 0), 0);  // withdrawn
    PollHostChannel();
    EXPECT_EQ(ReplyQueueCount(), 0);  // the application never saw it
  }));
}

TEST(HostChannel, LateAnswerIsNotTakenForTheNextRequestOfTheSameCode) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    ResetChannel();
    PostRequest(kGetEepromMaintenance);
    PollAppMailbox();
    PollHostChannel();  // the application has it; its reply is queued
    WaitMs(kLimitMs + 1);
    WaitAppAnswer();
    EXPECT_EQ(g_sHostReply.ucClass, kReplyClassNoAnswer);

    PostRequest(kGetEepromMaintenance);  // the next one of the same code
    PollAppMailbox();
    PollHostChannel();  // the late reply goes out; the new request is received
    PollAppMailbox();   // the late reply is taken...
    WaitAppAnswer();
    EXPECT_EQ(g_sHostReply.ucClass, kReplyClassDone);  // ...but not as the answer
    PollHostChannel();                                 // area 1 free: late code removed
    PollHostChannel();                                 // the new request's reply
    PollAppMailbox();
    WaitAppAnswer();
    EXPECT_EQ(g_sHostReply.ucClass, kReplyClassNotAvailable);
  }));
}

// The application took a request but never answered it: the mark that
// guards against its late answer lasts one time-out, so a later request of
// the same code is answered again.
TEST(HostChannel, AnUnansweredRequestCostsLaterRequestsTheirAnswersForOneTimeOutOnly) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    ResetChannel();
    PostRequest(kGetEepromMaintenance);
    PollAppMailbox();
    ASSERT_EQ(WriteMailboxWord(kMailboxToApp, 0, 0), 0);  // taken; no answer is ever queued
    WaitMs(kLimitMs + 1);
    WaitAppAnswer();
    EXPECT_EQ(g_sHostReply.ucClass, kReplyClassNoAnswer);

    // Within the time-out the next answer of the code still counts as late.
    PostRequest(kGetEepromMaintenance);
    PollAppMailbox();
    PollHostChannel();  // received: its reply is queued
    PollHostChannel();  // into area 1
    PollAppMailbox();
    WaitAppAnswer();
    EXPECT_EQ(g_sHostReply.ucClass, kReplyClassDone);  // still waiting
    PollHostChannel();                                 // area 1 free

    WaitMs(kLimitMs);  // gives up on the second: marked again
    WaitAppAnswer();
    EXPECT_EQ(g_sHostReply.ucClass, kReplyClassNoAnswer);
    WaitMs(kLimitMs);  // one time-out without a late answer

    PostRequest(kGetEepromMaintenance);
    PollAppMailbox();
    PollHostChannel();
    PollHostChannel();
    PollAppMailbox();
    WaitAppAnswer();
    EXPECT_EQ(g_sHostReply.ucClass, kReplyClassNotAvailable);
  }));
}

// The permission's answer shares its code with the maintenance write that
// follows it; nobody waits for it, so it must not complete the write.
TEST(HostChannel, PermissionAnswerIsNotTakenForTheMaintenanceWrite) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    ResetChannel();
    const uint8_t payload[2] = {0, 0};
    StageAppRequest(sizeof payload, kMaintenancePermission, payload);  // not awaited
    PollAppMailbox();
    PollHostChannel();  // the application queues reply 14 for the permission

    PostRequest(kSetEepromMaintenance);
    constexpr uint8_t kUnset = 0xEE;
    g_sHostReply.ucClass = kUnset;
    PollAppMailbox();   // the write is posted
    PollHostChannel();  // the permission's reply goes out; the write is received
    PollAppMailbox();   // the permission's reply is taken...
    WaitAppAnswer();
    EXPECT_EQ(g_sHostReply.ucClass, kUnset);  // ...but not as the write's answer
    PollHostChannel();                        // area 1 free
    PollHostChannel();                        // the write's reply
    PollAppMailbox();
    WaitAppAnswer();
    EXPECT_NE(g_sHostReply.ucClass, kUnset);
  }));
}

TEST(HostChannel, ReplyQueueHoldsTenCodesInOrder) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    ResetChannel();
    SendHostReply(0, 0x1234, nullptr);  // area 1 stays busy
    for (uint16_t code = 1; code <= 10; ++code) EXPECT_EQ(QueueReplyCode(code), 0);
    EXPECT_EQ(QueueReplyCode(11), -1);  // the eleventh is dropped
    EXPECT_EQ(ReplyQueueCount(), 10);
    std::vector<uint16_t> sent;
    for (int pass = 0; pass < 40 && ReplyQueueCount() > 0; ++pass) {
      const uint16_t first = FirstReplyCode();
      WriteMailboxWord(kMailboxToUsb, 0, 0);  // the USB task frees area 1
      PollHostChannel();
      if (ReplyQueueCount() == 0 || FirstReplyCode() != first) sent.push_back(first);
    }
    EXPECT_EQ(sent, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(RemoveReplyCode(3), -1);
  }));
}

TEST(HostChannel, StatusNoticesAreCoalescedUntilOneIsInTheArea) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    ResetChannel();
    SendHostReply(0, 0x1234, nullptr);  // area 1 busy
    EXPECT_EQ(QueueReplyCode(0x1002), 0);
    EXPECT_EQ(QueueReplyCode(0x1002), 0);
    EXPECT_EQ(QueueReplyCode(5), 0);
    EXPECT_EQ(QueueReplyCode(0x1002), 0);
    EXPECT_EQ(ReplyQueueCount(), 2);
    PollHostChannel();                     // 0x1002 is being sent
    EXPECT_EQ(QueueReplyCode(0x1002), 0);  // a change after it was built is queued again
    EXPECT_EQ(ReplyQueueCount(), 3);
    for (uint16_t code = 6; code <= 12; ++code) EXPECT_EQ(QueueReplyCode(code), 0);
    EXPECT_EQ(QueueReplyCode(0x1002), 0);  // full queue, but the notice already waits
    EXPECT_EQ(QueueReplyCode(13), -1);
  }));
}

TEST(HostChannel, LongMessagesAreCutTo258Bytes) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    ResetChannel();
    std::vector<uint8_t> data(300, 0xAB);
    SendHostReply(300, 0x8001, data.data());
    EXPECT_EQ(Word(kMailboxToUsb, 1), 258);
    EXPECT_EQ(Word(kMailboxToUsb, 3 + 128), 0xABAB);
    EXPECT_EQ(Word(kMailboxToUsb, 3 + 129), 0);
    std::vector<uint8_t> payload(300, 0xCD);
    StageAppRequest(300, 0x8023, payload.data());
    PollAppMailbox();
    EXPECT_EQ(Word(kMailboxToApp, 1), 258);
    EXPECT_EQ(Word(kMailboxToApp, 3 + 129), 0);
  }));
}

TEST(HostChannel, WordAccessChecksAreaAndIndex) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    uint16_t value = 0;
    EXPECT_EQ(ReadMailboxWord(0, 0, &value), -1);
    EXPECT_EQ(ReadMailboxWord(3, 0, &value), -1);
    EXPECT_EQ(ReadMailboxWord(1, 256, &value), -1);
    EXPECT_EQ(WriteMailboxWord(2, 256, 1), -1);
    EXPECT_EQ(WriteMailboxWord(2, 255, 1), 0);
    EXPECT_EQ(ExchangeMailboxPresence(2, 7, 0), -1);
  }));
}

TEST(HostChannel, RequestBitsAreSetOnce) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    ResetChannel();
    EXPECT_EQ(SetHostRequestBit(0x8000), 0);
    EXPECT_EQ(SetHostRequestBit(0x8000), -1);
    EXPECT_EQ(TestHostRequestBit(0x8000), -1);
    ClearHostRequestBit(0x8000);
    EXPECT_EQ(TestHostRequestBit(0x8000), 0);
  }));
}

TEST(HostChannel, FinishedTransferBecomesItsRequestBit) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    ResetChannel();
    PollHostChannel();
    EXPECT_EQ(g_uiHostRequestBits, 0u);        // no transfer, no bit
    g_ulBulkTransferKind = kBulkTransferPage;  // no receive runs: it has finished
    PollHostChannel();
    EXPECT_EQ(g_uiHostRequestBits, kRequestBitPageReceived);
    EXPECT_EQ(GetBulkTransferKind(), kBulkTransferNone);
    ClearHostRequestBits();
    g_ulBulkTransferKind = kBulkTransferDownload;
    PollHostChannel();
    EXPECT_EQ(g_uiHostRequestBits, kRequestBitDownloadReceived);
  }));
}

TEST(HostChannel, StatusNoticeSetsTheReplyHeaderFields) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    ResetChannel();
    std::vector<uint8_t> notice(246, 0);
    notice[0] = 5;     // error group
    notice[1] = 0x4A;  // error detail
    notice[2] = 0x35;  // printer status
    SendHostReply(notice.size(), 0x1002, notice.data());
    PollAppMailbox();
    EXPECT_EQ(g_sHostReply.ucErrorGroup, 5);
    EXPECT_EQ(g_sHostReply.ucErrorDetail, 0x4A);
    EXPECT_EQ(g_sHostReply.ucStatusCode, 0x35);
    uint8_t status = 0;
    EXPECT_NE(IsCommandRefused(kCmdPrint, &status), 0);
    EXPECT_EQ(status, 0x35);
    EXPECT_EQ(IsCommandRefused(kCmdGetErrorLog, &status), 0);
  }));
}

// Byte i of the message in area 1.
uint8_t AnswerByte(uint32_t i) {
  const uint16_t word = Word(kMailboxToUsb, 3 + i / 2);
  return static_cast<uint8_t>(i % 2 == 0 ? word : word >> 8);
}

uint32_t AnswerU32(uint32_t i) {
  return AnswerByte(i) | AnswerByte(i + 1) << 8 | AnswerByte(i + 2) << 16 |
         static_cast<uint32_t>(AnswerByte(i + 3)) << 24;
}

// The status notice is built from the status items: items 1-4 as bytes, then
// the Get Status layout; the USB task takes the header fields from it.
TEST(HostChannel, StatusNoticeIsBuiltFromTheStatusItems) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    ResetChannel();
    InitStatusItems();
    struct Item {
      uint32_t item, value;
    };
    const Item items[] = {{1, 6},       {2, 0x0C},   {3, 0x34}, {5, 0x12345678}, {11, 0x1FFFF},
                          {13, 0xBEEF}, {16, 0x102}, {29, 2},   {30, 3},         {54, 77}};
    for (const Item& i : items) ASSERT_EQ(SetStatusItem(i.item, i.value, 0), 0) << i.item;
    if (!kModel5310) {
      ASSERT_EQ(SetStatusItem(52, 0x12345, 0), 0);
      ASSERT_EQ(SetStatusItem(53, 0xCAFE0001, 0), 0);
    }
    ASSERT_EQ(QueueReplyCode(kReplyStatusChange), 0);
    PollHostChannel();
    ASSERT_EQ(Word(kMailboxToUsb, 0), kMailboxPresent);
    EXPECT_EQ(Word(kMailboxToUsb, 1), kModel5310 ? 71 : 246);
    EXPECT_EQ(Word(kMailboxToUsb, 2), kReplyStatusChange);
    constexpr uint32_t kReply = 4;  // the reply's bytes follow items 1 to 4
    EXPECT_EQ(AnswerByte(0), 6);
    EXPECT_EQ(AnswerByte(1), 0x0C);
    EXPECT_EQ(AnswerByte(2), 0x34);
    EXPECT_EQ(AnswerU32(kReply + offsetof(SStatusReply, ulTotal)), 0x12345678u);
    EXPECT_EQ(AnswerU32(kReply + offsetof(SStatusReply, usOnHours)), 0xFFFFu);  // cut to 16 bits
    EXPECT_EQ(AnswerByte(kReply + 29), 0xEF);                                   // bank 0 copies remaining
    EXPECT_EQ(AnswerByte(kReply + 30), 0xBE);
    EXPECT_EQ(AnswerByte(kReply + 35), 0x02);  // bank 0 state: its low byte
    EXPECT_EQ(AnswerByte(kReply + 56), 77);    // "Occur:"
    EXPECT_EQ(AnswerByte(kReply + 66), 0xC8);  // update states: firmware 2, table 3
    if (!kModel5310) {
      EXPECT_EQ(AnswerU32(kReply + 83) & 0xFFFF, 0x2345u);  // slit waste, 16 bits
      EXPECT_EQ(AnswerU32(kReply + 85), 0xCAFE0001u);
    }
    PollAppMailbox();
    EXPECT_EQ(g_sHostReply.ucErrorGroup, 6);
    EXPECT_EQ(g_sHostReply.ucErrorDetail, 0x0C);
    EXPECT_EQ(g_sHostReply.ucStatusCode, 0x34);
  }));
}

}  // namespace
