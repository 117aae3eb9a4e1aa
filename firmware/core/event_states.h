// The thirteen printer states: each allows its set of actions and does its
// entry work on the first step after it became current. The application
// defines them (firmware/app/event_states.cpp); the folders below it compare
// the current state with them.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"
#include "firmware/core/event_mng.h"

// Serials, given in construction order.
enum EStateSerial : uint32_t {
  kStateReadyB = 0,
  kStateReadyA = 1,
  kStatePreReady = 2,
  kStateNoPaper = 3,
  kStateNoRibbon = 4,
  kStateMediaIncorr = 5,
  kStateJam = 6,
  kStateCoverOpen = 7,
  kStateCoverCloseErr = 8,
  kStateHError = 9,
  kStateMError = 10,
  kStatePapRemove = 11,
  kStateTrimTrayFull = 12,
};

// Ready within an open host print job.
class CEventMngReadyB : public CEventMng {
 public:
  CEventMngReadyB() { SetupActions(); }
  void Enter() override;
  void SetupActions() override;
};

// Idle ready.
class CEventMngReadyA : public CEventMng {
 public:
  CEventMngReadyA() { SetupActions(); }
  void Poll() override;
  void Enter() override;
  void SetupActions() override;
};

// Initialising: set-up actions pending.
class CEventMngPreReady : public CEventMng {
 public:
  CEventMngPreReady() { SetupActions(); }
  void Enter() override;
  void SetupActions() override;
};

class CEventMngNoPaper : public CEventMng {
 public:
  CEventMngNoPaper() { SetupActions(); }
  void Enter() override;
  void SetupActions() override;
};

class CEventMngNoRibbon : public CEventMng {
 public:
  CEventMngNoRibbon() { SetupActions(); }
  void Enter() override;
  void SetupActions() override;
};

class CEventMngMediaIncorr : public CEventMng {
 public:
  CEventMngMediaIncorr() { SetupActions(); }
  void Enter() override;
  void SetupActions() override;
};

class CEventMngJam : public CEventMng {
 public:
  CEventMngJam() { SetupActions(); }
  void Enter() override;
  void SetupActions() override;
};

class CEventMngCoverOpen : public CEventMng {
 public:
  CEventMngCoverOpen() { SetupActions(); }
  void Enter() override;
  void SetupActions() override;
};

// The cover closed on one lock only.
class CEventMngCoverCloseErr : public CEventMng {
 public:
  CEventMngCoverCloseErr() { SetupActions(); }
  void Enter() override;
  void SetupActions() override;
};

// Control or head-voltage error.
class CEventMngHError : public CEventMng {
 public:
  CEventMngHError() { SetupActions(); }
  void Enter() override;
  void SetupActions() override;
};

// Mechanism, sensor or temperature-sensor error.
class CEventMngMError : public CEventMng {
 public:
  CEventMngMError() { SetupActions(); }
  void Enter() override;
  void SetupActions() override;
};

// Paper to be removed: an eject is pending.
class CEventMngPapRemove : public CEventMng {
 public:
  CEventMngPapRemove() { SetupActions(); }
  void Enter() override;
  void SetupActions() override;
};

// Errors that also allow the mechanism initialisation.
inline constexpr uint32_t kServiceAndInitActions[] = {
    kActionSystemReset,     kActionServiceMenu, kActionDataLoad,       kActionThvAutoTuning,  kActionSelfDiagnosis,
    kActionMechaInitialize, kActionLedBlink,    kActionToneDataUpdate, kActionToneCurveReset,
};

// The trim tray is full: only the model with the slitter has the tray, and
// only its firmware builds this state (event_state_trim_tray.cpp).
class CEventMngTrimTrayFull : public CEventMng {
 public:
  CEventMngTrimTrayFull() { SetupActions(); }
  void Enter() override;
  void SetupActions() override;
};

extern CEventMngReadyB& g_cEventMngReadyB;
extern CEventMngReadyA& g_cEventMngReadyA;
extern CEventMngPreReady& g_cEventMngPreReady;
extern CEventMngNoPaper& g_cEventMngNoPaper;
extern CEventMngNoRibbon& g_cEventMngNoRibbon;
extern CEventMngMediaIncorr& g_cEventMngMediaIncorr;
extern CEventMngJam& g_cEventMngJam;
extern CEventMngCoverOpen& g_cEventMngCoverOpen;
extern CEventMngCoverCloseErr& g_cEventMngCoverCloseErr;
extern CEventMngHError& g_cEventMngHError;
extern CEventMngMError& g_cEventMngMError;
extern CEventMngPapRemove& g_cEventMngPapRemove;
extern CEventMngTrimTrayFull& g_cEventMngTrimTrayFull;

// Which state object an error class selects: rows {class, state serial},
// ended by class 0xFFFFFFFF naming the ready-within-job state.
struct SErrorClassState {
  uint32_t ulClass;
  uint32_t ulStateSerial;
};
extern const SErrorClassState g_sErrorClassStateTable[];

// The state of an error class: 0 and the state, or -1 with the end row's
// state when the class has no row.
int32_t FindClassState(uint32_t error_class, CEventMng** state);
