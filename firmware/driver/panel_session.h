// Port: the end of a host panel session, which the USB interrupt handler
// tells the key manager (firmware/core/key_mng), so that an open panel menu
// is asked to close.
#pragma once

#include <cstdint>

// Called after a control transfer ended a host panel session: asks an open
// panel menu to close. Returns the pending test's result.
int32_t OnUsbMenuLevelReset();
