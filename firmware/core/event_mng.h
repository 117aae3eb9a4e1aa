// The printer state machine: numbered actions requested by setting their bit
// in the pending-action bitmap; one step of the current state runs the
// lowest pending action that the state allows. Every folder requests,
// withdraws and tests actions through the bitmap here (action_queue.cpp);
// the application runs the machine (firmware/app/event_mng.cpp).
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

// The slitter's move action, in its backend.
int32_t ActionSlitterMove();

enum EActionId : uint32_t {
  kActionSystemReset = 0,
  kActionServiceMenu = 1,
  kActionDataLoad = 2,
  kActionThvAutoTuning = 3,
  kActionSelfDiagnosis = 4,
  kActionStatusPrint = 5,
  kActionColorSensorCalib = 10,
  kActionMechaInitialize = 11,
  kActionRibbonInitial = 12,
  kActionPaperReload = 13,
  kActionPaperEject = 14,
  kActionPaperLoad = 15,
  kActionPaperPrecut = 16,
  kActionPaperRollback = 17,
  kActionPrint = 20,
  kActionHostPrintJob = 21,
  kActionAutoRewind = 22,
  kActionSlitterMove = 31,
  kActionLedBlink = 32,
  kActionToneDataUpdate = 33,
  kActionToneCurveReset = 34,
  kActionNone = 64,
  kActionEnd = 0xFFFFFFFF,
};

class CEventMng {
 public:
  CEventMng();
  CEventMng(const CEventMng&) = delete;
  CEventMng& operator=(const CEventMng&) = delete;

  virtual void Poll();
  virtual void Enter();
  virtual int32_t AfterAction(uint32_t ran);
  virtual void SetupActions();

  int32_t EnableAction(uint32_t id);
  // The pending bitmap is global: these work on whichever state they are
  // called through.
  static int32_t RequestAction(uint32_t id);
  static int32_t ClearAction(uint32_t id);
  static int32_t IsActionPending(uint32_t id, uint32_t* pending);
  static int32_t ClearAllActions();
  static int32_t IsJobOpen(uint32_t* open);

  int32_t FindRunnableAction(uint32_t* id);
  int32_t MarkEntered();
  int32_t PrepareAction();
  int32_t Run();
  int32_t DumpState();
  uint32_t GetSerial() const { return m_ulSerial; }

  // The members of the action table.
  int32_t ActSystemReset();
  int32_t ActServiceMenu();
  int32_t ActDataLoad();
  int32_t ActThvAutoTuning();
  int32_t ActSelfDiagnosis();
  int32_t ActStatusPrint();
  int32_t ActColorSensorCalib();
  int32_t ActMechaInitialize();
  int32_t ActRibbonInitial();
  int32_t ActPaperReload();
  int32_t ActPaperEject();
  int32_t ActPaperLoad();
  int32_t ActPaperPrecut();
  int32_t ActPaperRollback();
  int32_t ActPrint();
  int32_t ActHostPrintJob();
  int32_t ActAutoRewind();
  // Built only where the slitter is (ActionSlitterMove is in its backend).
  int32_t ActSlitterMove() { return ActionSlitterMove(); }
  int32_t ActLedBlink();
  int32_t ActToneDataUpdate();
  int32_t ActToneCurveReset();
  int32_t ActEnd();

 protected:
  // An action's word and bit in the bitmaps.
  static uint32_t ActionWord(uint32_t id) { return id >> 5 == 0 ? 0 : 1; }
  static uint32_t ActionBit(uint32_t id) { return 1u << (id & 31); }
  bool IsEntered() const;
  void RecordEntry();
  template <unsigned N>
  void EnableActions(const uint32_t (&ids)[N]) {
    for (uint32_t id : ids) EnableAction(id);
  }

 private:
  uint32_t m_ulSerial;
  uint32_t m_ulAllowed[2];
};

struct SActionEntry {
  uint32_t ulId;
  int32_t (CEventMng::*pfnMember)();
};

// Ended by kActionEnd.
extern const SActionEntry* const kActionTable;

extern uint32_t g_ulPendingActions[2];
extern CEventMng* g_pCurrentState;
extern uint32_t g_ulEnteredStateSerial;
extern uint32_t g_ulStateSerialCounter;
extern uint32_t g_ulJobOpen;

// Whether the current state is the one with the serial (EStateSerial).
bool IsCurrentState(uint32_t serial);
// The state object with the serial, null when there is none.
CEventMng* StateBySerial(uint32_t serial);

// Start-up: mechanism initialisation, and ribbon initial and reload when the
// paper is set.
int32_t RequestStartupActions(CEventMng* state);
