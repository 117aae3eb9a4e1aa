// Setting the paper up again after the slit sequence left it at the slitter
// exit.
#pragma once

#include <cstdint>

int32_t SeqPaperResetup();
