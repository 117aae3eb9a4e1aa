#include "firmware/sequence/print_sequences.h"

#if !MODEL_5310
// No slit sequence runs yet: nothing follows the paper feed.
void SecondFeedStepperTick() {}
#endif
