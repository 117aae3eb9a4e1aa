#include "firmware/sequence/print_sequences.h"

int32_t SeqFeedAndCut(uint32_t, uint32_t) { return -1; }
