// Port: the status line's ready text, which names the loaded media: the
// ribbon's tag and the roll model chosen (firmware/mechanism) tell it.
#pragma once

// The 16 characters shown while the printer is ready.
const char* LoadedMediaReadyText();
