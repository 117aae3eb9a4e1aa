#include "firmware/sequence/standby_rewind.h"

// The standby rewind is not built yet: no idle time is counted and no
// rewind requested.
void SetAutoRewindMinutes(uint32_t) {}
void CountStandbyRewindIdle() {}
int32_t RetensionAfterStandby(uint32_t) { return 0; }
