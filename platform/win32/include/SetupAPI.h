/* Case variant of <setupapi.h>. */
#include "setupapi.h"
