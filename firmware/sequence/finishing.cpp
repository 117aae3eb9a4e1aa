/*
 * Defines the panorama page flag shared by the finishing code.
 */
#include "firmware/sequence/finishing.h"

#include "platform/kernel/crt.h"

FW_RAM uint8_t g_ucPanoramaPage;
