#include "firmware/sequence/paper_resetup.h"

// The re-setup sequence is not built yet: the paper stays where it is.
int32_t SeqPaperResetup() { return 0; }
