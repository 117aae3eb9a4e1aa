// Loaded by the Win32 stand-in test through LoadLibrary("w32testmod.dll").
extern "C" __attribute__((visibility("default"))) int w32test_answer() { return 42; }
