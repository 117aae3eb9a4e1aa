// The state machine: which pending action a state runs, the eject rule, the
// job-open flag, the entry work of the states and the ready choice.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "firmware/app/cond_monitor.h"
#include "firmware/app/event_states.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/spi_driver.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/preheat.h"
#include "platform/kernel/crt.h"
#include "tests/firmware/core/call_spy.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"

namespace {

using fwtest::ActionPending;
using Calls = std::vector<std::string>;

// Runs the body on a freshly initialised firmware with no action pending,
// with what the ready state's head preheat and the stop-all's waits need
// from start-up: the A/D link, the microsecond counter and the preheat
// thresholds.
void RunWithNoActionPending(std::function<void()> body) {
  fwtest::TaskBench bench;
  spy::Reset();
  ASSERT_TRUE(bench.Run([&] {
    uint32_t handle = 0;
    spi_driver_open(&handle);
    g_cUsTimeBase.InitUsTimer();
    SelectPreheatTables(EPreheatTableSet::kB);
    CEventMng::ClearAllActions();
    body();
  }));
}

uint32_t Count(const std::string& name) {
  uint32_t n = 0;
  for (const std::string& call : spy::g_calls) n += call == name;
  return n;
}

TEST(StateMachine, LowestPendingAllowedActionRunsFirst) {
  RunWithNoActionPending([] {
    g_pCurrentState = &g_cEventMngReadyA;
    CEventMng::RequestAction(kActionPrint);
    CEventMng::RequestAction(kActionPaperEject);
    // The eject is taken first although the print was requested earlier, because the lower id
    // wins, not the age of the request; the print stays pending for the next Run.
    g_pCurrentState->Run();
    EXPECT_EQ(spy::g_calls, Calls{"ActionPaperEject"});
    EXPECT_FALSE(ActionPending(kActionPaperEject));
    EXPECT_TRUE(ActionPending(kActionPrint));
    g_pCurrentState->Run();
    EXPECT_EQ(spy::g_calls, (Calls{"ActionPaperEject", "ActionPrint"}));
    EXPECT_FALSE(ActionPending(kActionPrint));
  });
}

TEST(StateMachine, DisallowedActionWaitsForAStateThatAllowsIt) {
  RunWithNoActionPending([] {
    g_pCurrentState = &g_cEventMngCoverOpen;
    CEventMng::RequestAction(kActionPrint);
    // A pending action that the state does not allow is no failure: Run returns 0, leaves the
    // request in place and does so again on the second call.
    EXPECT_EQ(g_pCurrentState->Run(), 0);
    g_pCurrentState->Run();
    EXPECT_EQ(Count("ActionPrint"), 0u);
    EXPECT_TRUE(ActionPending(kActionPrint));
    g_pCurrentState = &g_cEventMngReadyA;
    g_pCurrentState->Run();
    EXPECT_EQ(Count("ActionPrint"), 1u);
    EXPECT_FALSE(ActionPending(kActionPrint));
  });
}

// Paper members run an eject that became pending during their body in the
// same step.
TEST(StateMachine, EjectRule) {
  struct Case {
    const char* body;
    uint32_t id;
    CEventMng* (*state)();
    bool eject;  // the member runs a pending eject
  };
  const Case cases[] = {
      {"ActionRibbonInitial", kActionRibbonInitial, [] { return static_cast<CEventMng*>(&g_cEventMngPreReady); }, true},
      {"ActionPaperReload", kActionPaperReload, [] { return static_cast<CEventMng*>(&g_cEventMngPreReady); }, true},
      {"ActionPaperLoad", kActionPaperLoad, [] { return static_cast<CEventMng*>(&g_cEventMngPreReady); }, true},
      {"ActionPaperPrecut", kActionPaperPrecut, [] { return static_cast<CEventMng*>(&g_cEventMngReadyA); }, true},
      {"ActionPrint", kActionPrint, [] { return static_cast<CEventMng*>(&g_cEventMngReadyA); }, true},
      {"ActionHostPrintJob", kActionHostPrintJob, [] { return static_cast<CEventMng*>(&g_cEventMngReadyB); }, true},
  };
  for (const Case& c : cases) {
    RunWithNoActionPending([&] {
      g_pCurrentState = c.state();
      // The entry must come before the request, because entering g_cEventMngReadyA can withdraw
      // pending paper actions such as kActionPaperPrecut, and the member under test would then not
      // run.
      g_pCurrentState->Run();  // entry work first
      CEventMng::RequestAction(c.id);
      // The spy requests the eject from within the body, so it was not pending when Run chose the
      // action. That it still follows in the same call shows that the member looks for an eject
      // after its body, not before.
      spy::g_request_in_body = kActionPaperEject;
      g_pCurrentState->Run();
      EXPECT_EQ(spy::g_calls, (Calls{c.body, "ActionPaperEject"})) << c.body;
      EXPECT_FALSE(ActionPending(c.id)) << c.body;
      EXPECT_FALSE(ActionPending(kActionPaperEject)) << c.body;

      // Without a pending eject the member runs its body alone.
      spy::Reset();
      // The reset has to drop the eject request planted in the spy as well, since otherwise the
      // body would raise it again and the call list would hold two names.
      CEventMng::RequestAction(c.id);
      g_pCurrentState->Run();
      EXPECT_EQ(spy::g_calls, Calls{c.body}) << c.body;
    });
  }
}

TEST(StateMachine, ReloadAndEjectRunInOneStep) {
  RunWithNoActionPending([] {
    g_pCurrentState = &g_cEventMngPreReady;
    CEventMng::RequestAction(kActionPaperReload);
    CEventMng::RequestAction(kActionPaperEject);
    g_pCurrentState->Run();
    EXPECT_EQ(spy::g_calls, (Calls{"ActionPaperReload", "ActionPaperEject"}));
    EXPECT_FALSE(ActionPending(kActionPaperReload));
    EXPECT_FALSE(ActionPending(kActionPaperEject));
  });
}

TEST(StateMachine, JobOpensOnAPreparedPageAndClosesAfterTheJob) {
  RunWithNoActionPending([] {
    g_pCurrentState = &g_cEventMngReadyA;
    CEventMng::RequestAction(kActionPrint);
    // The spied print does not report a prepared page here, so the job must stay closed; setting
    // g_print_result to 0 below makes it succeed and opens the job.
    g_pCurrentState->Run();
    EXPECT_EQ(g_ulJobOpen, 0u) << "no page prepared";

    spy::g_print_result = 0;
    CEventMng::RequestAction(kActionPrint);
    g_pCurrentState->Run();
    EXPECT_EQ(g_ulJobOpen, 1u);
    EXPECT_EQ(g_cCondMonitor.ChooseReadyState(), &g_cEventMngReadyB);

    // Entering the job's state keeps the job open; the job closes it, failed
    // or not.
    g_pCurrentState = &g_cEventMngReadyB;
    g_pCurrentState->Run();
    EXPECT_EQ(g_ulJobOpen, 1u);
    CEventMng::RequestAction(kActionHostPrintJob);
    // Run hands back the -1 of the failed job body, and the job is closed all the same; otherwise
    // the next ready choice could pick g_cEventMngReadyB again.
    EXPECT_EQ(g_pCurrentState->Run(), -1);
    EXPECT_EQ(g_ulJobOpen, 0u);
  });
}

TEST(StateMachine, EntryKeepsOrClosesAnOpenJob) {
  struct Case {
    CEventMng* (*state)();
    uint32_t job_open_after;
  };
  // Entering the job's own state or the paper removal state keeps the job; entering idle ready,
  // set-up or one of the error states listed drops it.
  const Case cases[] = {
      {[] { return static_cast<CEventMng*>(&g_cEventMngReadyB); }, 1},
      {[] { return static_cast<CEventMng*>(&g_cEventMngPapRemove); }, 1},
      {[] { return static_cast<CEventMng*>(&g_cEventMngReadyA); }, 0},
      {[] { return static_cast<CEventMng*>(&g_cEventMngPreReady); }, 0},
      {[] { return static_cast<CEventMng*>(&g_cEventMngJam); }, 0},
      {[] { return static_cast<CEventMng*>(&g_cEventMngNoPaper); }, 0},
      {[] { return static_cast<CEventMng*>(&g_cEventMngCoverOpen); }, 0},
      {[] { return static_cast<CEventMng*>(&g_cEventMngHError); }, 0},
  };
  for (const Case& c : cases) {
    RunWithNoActionPending([&] {
      g_pCurrentState = c.state();
      g_ulJobOpen = 1;
      g_pCurrentState->Run();
      EXPECT_EQ(g_ulJobOpen, c.job_open_after) << g_pCurrentState->GetSerial();
      EXPECT_EQ(g_ulEnteredStateSerial, g_pCurrentState->GetSerial());
    });
  }
}

TEST(StateMachine, CoverStatesStopTheActuatorsOncePerEntry) {
  // The unary plus turns each lambda into a plain function pointer. Without it the two lambdas
  // have different types and the braced list has no common element type to loop over.
  for (CEventMng* (*cover)() : {+[] { return static_cast<CEventMng*>(&g_cEventMngCoverOpen); },
                                +[] { return static_cast<CEventMng*>(&g_cEventMngCoverCloseErr); }}) {
    RunWithNoActionPending([&] {
      g_pCurrentState = cover();
      for (int pass = 0; pass < 3; ++pass) g_pCurrentState->Run();
      EXPECT_EQ(Count("StopAllActuators"), 1u);
      // Running another state in between makes the return to the cover state a new entry. The
      // total goes from 1 to 2, so the jam entry itself adds no StopAllActuators call.
      g_pCurrentState = &g_cEventMngJam;
      g_pCurrentState->Run();
      g_pCurrentState = cover();
      g_pCurrentState->Run();
      g_pCurrentState->Run();
      EXPECT_EQ(Count("StopAllActuators"), 2u);
    });
  }
}

TEST(StateMachine, ReadyEntryAfterInitialisingLogsTheComponentTimes) {
  RunWithNoActionPending([] {
    g_pCurrentState = &g_cEventMngPreReady;
    g_pCurrentState->Run();
    CEventMng::RequestAction(kActionPaperPrecut);
    CEventMng::RequestAction(kActionPaperRollback);
    CEventMng::RequestAction(kActionPrint);
    g_pCurrentState = &g_cEventMngReadyA;
    // One step does three things: the entry writes the timing record, it drops the pending precut
    // and rollback, and then the print, which it leaves pending, runs.
    g_pCurrentState->Run();
    EXPECT_EQ(Count("WriteComponentTimingLog"), 1u);
    // The entry withdraws the panel's paper actions before any runs.
    EXPECT_EQ(Count("ActionPaperPrecut"), 0u);
    EXPECT_FALSE(ActionPending(kActionPaperRollback));
    EXPECT_EQ(Count("ActionPrint"), 1u);

    // Back from an error: no record.
    g_pCurrentState = &g_cEventMngCoverOpen;
    g_pCurrentState->Run();
    g_pCurrentState = &g_cEventMngReadyA;
    g_pCurrentState->Run();
    EXPECT_EQ(Count("WriteComponentTimingLog"), 1u);
  });
}

TEST(StateMachine, PendingIdWithoutARowIsCleared) {
  RunWithNoActionPending([] {
    // Id 6 has no row in kActionTable and is enabled by hand so that the search can find it. Run
    // must clear it without a body to call: as the lowest runnable id it would otherwise be chosen
    // again in later steps and hold back higher ones.
    g_cEventMngJam.EnableAction(6);
    g_pCurrentState = &g_cEventMngJam;
    CEventMng::RequestAction(6);
    EXPECT_EQ(g_pCurrentState->Run(), 0);
    EXPECT_FALSE(ActionPending(6));
  });
}

TEST(StateMachine, RunnableActionsAcrossBothWords) {
  RunWithNoActionPending([] {
    uint32_t id = 0;
    EXPECT_EQ(g_cEventMngReadyA.FindRunnableAction(&id), -1);
    EXPECT_EQ(id, static_cast<uint32_t>(kActionNone));
    CEventMng::RequestAction(kActionToneCurveReset);
    CEventMng::RequestAction(kActionLedBlink);
    CEventMng::RequestAction(kActionPaperLoad);  // not allowed when idle
    EXPECT_EQ(g_cEventMngReadyA.FindRunnableAction(&id), 0);
    EXPECT_EQ(id, static_cast<uint32_t>(kActionLedBlink));
    // Ids 0 to 31 are bits of the first word and ids from 32 up are bits of the second, shifted
    // down by 32: id 34 is bit 2 there. The search changes neither word, so the blink action it
    // found is still pending.
    EXPECT_EQ(g_ulPendingActions[0], 1u << kActionPaperLoad);
    EXPECT_EQ(g_ulPendingActions[1], 1u << (kActionLedBlink - 32) | 1u << (kActionToneCurveReset - 32));
  });
}

TEST(StateMachine, ReadyChoice) {
  struct Case {
    const char* name;
    uint32_t job_open;
    std::vector<uint32_t> pending;
    CEventMng* (*expected)();
  };
  // The order of precedence is eject, set-up, open job, idle. In the job case the pending print
  // does not change the choice: g_cEventMngReadyB does not allow it, so it waits for a state that
  // does.
  const Case cases[] = {
      {"idle", 0, {}, [] { return static_cast<CEventMng*>(&g_cEventMngReadyA); }},
      {"job open", 1, {kActionPrint}, [] { return static_cast<CEventMng*>(&g_cEventMngReadyB); }},
      {"set-up outranks a job", 1, {kActionPaperLoad}, [] { return static_cast<CEventMng*>(&g_cEventMngPreReady); }},
      {"mechanism initialisation",
       0,
       {kActionMechaInitialize},
       [] { return static_cast<CEventMng*>(&g_cEventMngPreReady); }},
      {"eject outranks set-up",
       0,
       {kActionRibbonInitial, kActionPaperEject},
       [] { return static_cast<CEventMng*>(&g_cEventMngPapRemove); }},
  };
  for (const Case& c : cases) {
    RunWithNoActionPending([&] {
      g_ulJobOpen = c.job_open;
      for (uint32_t id : c.pending) CEventMng::RequestAction(id);
      EXPECT_EQ(g_cCondMonitor.ChooseReadyState(), c.expected()) << c.name;
    });
  }
}

uint64_t Mask(std::initializer_list<uint32_t> ids) {
  uint64_t mask = 0;
  // The 64-bit one matters, because ids go up to 34 and shifting a 32-bit value by 32 or more is
  // undefined. Mask({21, 14}) gives 0x204000.
  for (uint32_t id : ids) mask |= uint64_t{1} << id;
  return mask;
}

// Serials and allowed sets as the start-up logs them.
TEST(StateMachine, SerialsAndAllowedSets) {
  const uint64_t slitter = kModel5310 ? 0 : Mask({31});
  // Ids 0 to 4 and 32 to 34 give 0x0000001F in the low word and 0x00000007 in the high one;
  // service_init adds bit 11, which makes the low word 0x0000081F.
  const uint64_t service = Mask({0, 1, 2, 3, 4, 32, 33, 34});
  const uint64_t service_init = service | Mask({11});
  struct Case {
    CEventMng* (*state)();
    uint32_t serial;
    uint64_t allowed;
  };
  std::vector<Case> cases = {
      {[] { return static_cast<CEventMng*>(&g_cEventMngReadyB); }, 0, Mask({21, 14})},
      {[] { return static_cast<CEventMng*>(&g_cEventMngReadyA); }, 1,
       Mask({0, 1, 2, 3, 4, 5, 14, 16, 17, 20, 22, 32, 33, 34}) | slitter},
      {[] { return static_cast<CEventMng*>(&g_cEventMngPreReady); }, 2, Mask({0, 3, 4, 10, 11, 12, 13, 14, 15})},
      {[] { return static_cast<CEventMng*>(&g_cEventMngNoPaper); }, 3, service_init | slitter},
      {[] { return static_cast<CEventMng*>(&g_cEventMngNoRibbon); }, 4, service_init | slitter},
      {[] { return static_cast<CEventMng*>(&g_cEventMngMediaIncorr); }, 5, service_init | slitter},
      {[] { return static_cast<CEventMng*>(&g_cEventMngJam); }, 6, service_init},
      {[] { return static_cast<CEventMng*>(&g_cEventMngCoverOpen); }, 7, service},
      {[] { return static_cast<CEventMng*>(&g_cEventMngCoverCloseErr); }, 8, service_init},
      {[] { return static_cast<CEventMng*>(&g_cEventMngHError); }, 9, service},
      {[] { return static_cast<CEventMng*>(&g_cEventMngMError); }, 10, service},
      {[] { return static_cast<CEventMng*>(&g_cEventMngPapRemove); }, 11, service_init},
  };
#if !MODEL_5310
  // The state missing from the 5310 build takes the last serial, 12, so the other states keep the
  // same serials in both builds.
  cases.push_back({[] { return static_cast<CEventMng*>(&g_cEventMngTrimTrayFull); }, 12, service_init});
#endif
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&] {
    EXPECT_EQ(g_pCurrentState, &g_cEventMngPreReady);
    // The counter holds the next free serial, which equals the number of states: serials 0 to 11
    // give 12, and 0 to 12 give 13.
    EXPECT_EQ(g_ulStateSerialCounter, kModel5310 ? 12u : 13u);
    for (const Case& c : cases) {
      EXPECT_EQ(c.state()->GetSerial(), c.serial);
      EXPECT_EQ(StateBySerial(c.serial), c.state());
      c.state()->DumpState();
    }
    WaitMs(1);  // the last character leaves the console port
  }));
  const std::string console = fwtest::ConsoleText(bench.board());
  for (const Case& c : cases) {
    char line[64];
    std::snprintf(line, sizeof line, "[debugAimEvCode] %u: 0x%08X, 0x%08X\n", c.serial,
                  static_cast<unsigned>(c.allowed & 0xFFFFFFFF), static_cast<unsigned>(c.allowed >> 32));
    EXPECT_NE(console.find(line), std::string::npos) << line;
  }
}

TEST(StateMachine, ActionTableOrder) {
  // The table is not sorted by id: 15 stands before 14. Code that walks it must not rely on
  // ascending ids.
  std::vector<uint32_t> expected = {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 15, 14, 16, 17, 20, 21, 22};
  if (!kModel5310) expected.push_back(31);
  expected.insert(expected.end(), {32, 33, 34, 0xFFFFFFFF});
  std::vector<uint32_t> ids;
  for (const SActionEntry* row = kActionTable;; ++row) {
    ids.push_back(row->ulId);
    if (row->ulId == 0xFFFFFFFF) break;
  }
  EXPECT_EQ(ids, expected);
}

TEST(StateMachine, StartupActionsByThePaperPathMode) {
  const struct {
    int32_t paper_path;
    bool ribbon_and_reload;
  } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}};
  for (const auto& c : cases) {
    RunWithNoActionPending([&] {
      // The mode has to be set before RequestStartupActions, which goes by it: of the four values
      // tested, 0 alone adds the ribbon initialisation and the paper reload.
      SettingByNumber(kSettingRollbackFlag)->SetNoSave(c.paper_path);
      RequestStartupActions(&g_cEventMngReadyB);
      EXPECT_TRUE(ActionPending(kActionMechaInitialize)) << c.paper_path;
      EXPECT_EQ(ActionPending(kActionRibbonInitial), c.ribbon_and_reload) << c.paper_path;
      EXPECT_EQ(ActionPending(kActionPaperReload), c.ribbon_and_reload) << c.paper_path;
    });
  }
}

TEST(StateMachine, FirstStateObjectClearsThePendingActions) {
  RunWithNoActionPending([] {
    CEventMng::RequestAction(kActionPrint);
    // With the counter at 0 the next constructed state counts as the first and empties the pending
    // set. Its construction moves the counter on, so the second state leaves the new print request
    // alone; without that, a request made between two constructions would be lost.
    g_ulStateSerialCounter = 0;
    FwConstruct(g_cEventMngReadyB);
    EXPECT_EQ(g_ulPendingActions[0], 0u);
    CEventMng::RequestAction(kActionPrint);
    FwConstruct(g_cEventMngReadyA);
    EXPECT_TRUE(ActionPending(kActionPrint));
  });
}

}  // namespace
