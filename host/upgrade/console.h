// The tool's console: progress on the standard output, error lines on the
// standard error stream.
#pragma once

namespace upgrade {

// Printed at once, so progress shows while the tool waits.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Error: <function>(): ", the text and a newline, on the error stream.
void LogError(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Clears the screen; only a terminal has one.
void ClearConsole();
// Shows `text` and the whole seconds left every 500 ms until `waitMs` has
// passed.
void CountDown(const char* text, int waitMs);

}  // namespace upgrade
