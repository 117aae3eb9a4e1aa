#include "firmware/host/request_executor.h"

#include "firmware/host/mailbox.h"

// No request has a job yet, so no request bit is ever set.
int32_t RunHostRequest() { return 0; }
