// SIGINT and SIGTERM as a request to stop: once caught, neither ends the
// program where it stands; the program looks at Interruption() where it can
// stop cleanly (its printer stopped, its folder removed).
#pragma once

namespace photoprint {

// From now on SIGINT and SIGTERM are taken by a thread of their own. Call it
// before any other thread is made: threads made later inherit the blocked
// signals, so no system call of theirs is cut short by one.
void CatchInterruptions();
// The first of the two signals that came; 0 while none did (or none is
// caught).
int Interruption();

}  // namespace photoprint
