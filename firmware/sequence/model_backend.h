// What each model's backend (firmware/model5360, firmware/model5310) gives
// the start-up: the tables it fills for the layers below it (the finishing's
// parts, its own status items, ramps and ribbon media), registered before the
// firmware's objects are built.
#pragma once

void RegisterModelBackend();
