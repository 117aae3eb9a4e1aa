// The barcode reader's sensor (g_AdBarcode, declared with the A/D sensors in
// firmware/driver), constructed by the start-up right after the drivers' own.
#pragma once

void ConstructBarcodeSensor();
