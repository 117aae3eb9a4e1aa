// The stdcall twins: the same functions under names ending in an underscore.
#include "host/colormatch/colormatch.h"

extern "C" {

// On 32-bit Windows a stdcall callee removes its own arguments from the stack, so each parameter
// list here must match the header's declaration exactly. On platforms other than Windows
// SDKCM_STDCALL is empty and both names share one convention.
int32_t SDKCM_STDCALL SDKCMOpenProfile_(const char* path, SDKCMProfileRef* profile) {
  return SDKCMOpenProfile(path, profile);
}

void SDKCM_STDCALL SDKCMCloseProfile_(SDKCMProfileRef* profile) { SDKCMCloseProfile(profile); }

void SDKCM_STDCALL SDKCMCreatLUT_(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e, uint32_t f) {
  SDKCMCreatLUT(a, b, c, d, e, f);
}

// x and y are passed on in their places although the header leaves them unnamed.
int32_t SDKCM_STDCALL SDKCMCreateColorWorld_(uint32_t intent, SDKCMProfileRef* source, uint32_t x,
                                             SDKCMProfileRef* destination, void* y) {
  return SDKCMCreateColorWorld(intent, source, x, destination, y);
}

void SDKCM_STDCALL SDKCMDisposeColorWorld_(int32_t world) { SDKCMDisposeColorWorld(world); }

// The map pointers are handed over as they are, so one buffer may still serve as in and out.
int32_t SDKCM_STDCALL SDKCMMatchPixelMap_(int32_t world, const SDKCMPixelMap* in, SDKCMPixelMap* out) {
  return SDKCMMatchPixelMap(world, in, out);
}

int32_t SDKCM_STDCALL SDKCMMatchPlaneMap_(int32_t world, const SDKCMPlaneMap* in, SDKCMPlaneMap* out) {
  return SDKCMMatchPlaneMap(world, in, out);
}

uint16_t SDKCM_STDCALL SDKCMGetNumsOfInPixComp_(int32_t world) { return SDKCMGetNumsOfInPixComp(world); }

uint16_t SDKCM_STDCALL SDKCMGetNumsOfOutPixComp_(int32_t world) { return SDKCMGetNumsOfOutPixComp(world); }

int32_t SDKCM_STDCALL SDKCMGetPartialProfileElement_(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  return SDKCMGetPartialProfileElement(a, b, c, d, e);
}

// No size is passed: header must have room for kSDKCMProfileHeaderBytes, which is 128 bytes.
void SDKCM_STDCALL SDKCMGetProfileHeader_(SDKCMProfileRef* profile, void* header) {
  SDKCMGetProfileHeader(profile, header);
}

int32_t SDKCM_STDCALL SDKCMConvertColorWorldToIPB_(uint32_t a, uint32_t b) { return SDKCMConvertColorWorldToIPB(a, b); }

void SDKCM_STDCALL SDKCMGetTagTableInfo_(uint32_t a, uint32_t b, uint32_t c) { SDKCMGetTagTableInfo(a, b, c); }

}  // extern "C"
