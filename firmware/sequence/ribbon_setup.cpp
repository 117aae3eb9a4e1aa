#include "firmware/sequence/ribbon_setup.h"

// Not built yet: the ribbon stays where it is.
int32_t SeqRibbonWindToPanelStart(uint32_t) { return 0; }
