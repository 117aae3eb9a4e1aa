// The first global object: its construction sets the board up before any
// other object touches the hardware.
#pragma once

class CEarlyBoardInit {
 public:
  CEarlyBoardInit();
};

extern CEarlyBoardInit& g_cEarlyBoardInit;
