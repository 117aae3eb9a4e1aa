// Power save: board outputs and the head preheat off after idle time.
#pragma once

namespace power_save_mode {

// Records the activity time and leaves power save.
void Exit();

}  // namespace power_save_mode
