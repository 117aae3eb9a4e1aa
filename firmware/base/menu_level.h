// The panel menu level: which menus the panel offers, and whether the host
// holds a panel session. The USB interrupt handler ends such a session, so
// the level sits below the drivers (firmware/driver/usb_dma.cpp keeps it).
#pragma once

#include <cstdint>

// 223 is the normal level.
constexpr uint32_t kMenuLevelNormal = 223;
constexpr uint32_t kMenuLevelService = 212;
constexpr uint32_t kMenuLevelEngineering = 179;
// The host closed its panel session.
constexpr uint32_t kMenuLevelClosed = 255;
extern uint32_t g_ulMenuLevel;
