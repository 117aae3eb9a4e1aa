#include "firmware/core/power_save.h"

namespace power_save_mode {

// Power save is not built yet: the printer never enters it.
void Exit() {}

}  // namespace power_save_mode
