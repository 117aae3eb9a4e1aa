// The handle every low-level driver of this board (USB device, SPI, PWM,
// RFID reader) returns from its open and checks in each entry.
#pragma once

#include <cstdint>

constexpr uint32_t kDriverHandle = 0x42535044;
