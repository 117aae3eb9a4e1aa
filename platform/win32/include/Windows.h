/* Case variant of <windows.h>. */
#include "windows.h"
