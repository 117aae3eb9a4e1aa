// An upgrade tool that links the SDK instead of loading it by name.
#include "host/sdk/VB5310upgrade.h"

int main() {
  SdkResultCode rc = 0;
  return pxrusb_open(&rc);
}
