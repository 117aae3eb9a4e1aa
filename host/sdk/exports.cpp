// The exported functions: each finds the calling thread's slot (or attaches
// it) and forwards to an operation of the slot's printer context.
#include <cstring>

#include "host/sdk/VB5310upgrade.h"
#include "host/sdk/colour_tables.h"
#include "host/sdk/file_reader.h"
#include "host/sdk/locks.h"
#include "host/sdk/thread_slots.h"

using sdk::CallingContext;
using sdk::LifecycleLock;
using sdk::Locked;
using sdk::PrinterContext;
using sdk::ProcessLocked;
using sdk::Slots;

namespace {

// Keeps rc optional for the library's callers: a null pointer just means that the code is not
// wanted.
void Store(SdkResultCode* rc, SdkResultCode code) {
  if (rc != nullptr) *rc = code;
}

// Returns 0, the failure result of the INT exports, so that a caller can store the code and leave
// in one statement.
int NotAttached(SdkResultCode* rc) {
  Store(rc, SDK_RC_NOT_ATTACHED);
  return 0;
}

// Runs op(context, &code) for an attached thread and stores the code.
template <class Op>
int WithContext(SdkResultCode* rc, Op op) {
  // The context is looked up by thread, so each attached thread works with its own selection and
  // page state. The op runs on this thread before WithContext returns, which is why the lambdas
  // below may capture the export's parameters by reference.
  PrinterContext* context = CallingContext();
  if (context == nullptr) return NotAttached(rc);
  // The op gets a valid pointer even when the caller passed a null rc. An op that returns without
  // setting the code reports SDK_RC_OK.
  SdkResultCode code = SDK_RC_OK;
  const int result = op(*context, &code);
  Store(rc, code);
  return result;
}

// For argument checks inside a WithContext lambda, where code points to WithContext's local and
// needs no null check. The caller's rc is filled once the lambda has returned.
int BadArgument(SdkResultCode* code) {
  *code = SDK_RC_BAD_ARGUMENT;
  return 0;
}

// Process lock held: the calling thread's context, the thread attached to a
// free slot first when it has none; nullptr when no slot or no context.
PrinterContext* AttachingContext() {
  // A negative slot means that none could be taken. A valid slot may still hold a null context, so
  // callers test the returned pointer once for both cases.
  const int slot = sdk::TakeThreadSlot();
  return slot < 0 ? nullptr : Slots().contexts[slot].load();
}

// Members are built in the order declared, so the lifecycle lock is taken before the process lock
// and released after it; swapping the two fields would swap the lock order. ProbeNewDevice lets
// the process lock go while it talks to a printer, and the lifecycle lock still held here keeps
// other threads from opening or closing contexts meanwhile. ListupPrinter takes the process lock
// again beneath this one, so that lock has to be re-entrant.
struct LibraryLocks {
  LibraryLocks() : lifecycle(LifecycleLock()) {}
  Locked<sdk::CriticalSection> lifecycle;
  ProcessLocked process;
};

}  // namespace

extern "C" {

// ---- thread slots, opening and closing -------------------------------------------

INT WINAPI pxrusb_MakeThread(WORD count) {
  LibraryLocks locks;
  // The slot count may grow or stay but not shrink. With 4 slots in use, a request for 2 returns
  // 0, while a request for 4 goes on and fills any slot that has no context.
  if (count < Slots().count || count > sdk::kThreadSlots) return 0;
  Slots().count = count;
  for (WORD slot = 0; slot < count; ++slot) {
    if (Slots().contexts[slot] != nullptr) continue;
    SdkResultCode ignored;
    // The new count is already stored at this point and the contexts opened so far stay. A later
    // call with the same count skips those and tries the empty slots again.
    if (!sdk::OpenSlotContext(slot, &ignored)) return 0;
  }
  return 1;
}

// Opens a context for every slot, not just the caller's, then attaches the calling thread and
// starts the monitor.
INT WINAPI pxrusb_open(SdkResultCode* rc) {
  LibraryLocks locks;
  SdkResultCode code = SDK_RC_OK;
  const uint16_t count = Slots().count;
  for (uint16_t slot = 0; slot < count; ++slot) {
    if (!sdk::OpenSlotContext(slot, &code)) {
      // All slots or none: one failure releases the contexts already opened. The release reports
      // into its own variable so that the caller sees why the open failed.
      SdkResultCode ignored;
      sdk::ReleaseAllContexts(&ignored);
      Store(rc, code);
      return 0;
    }
  }
  int result = 1;
  // Having no slot left fails this thread alone. The contexts stay open for the threads that are
  // attached, and the monitor is started all the same.
  if (sdk::TakeThreadSlot() < 0) {
    code = SDK_RC_NOT_ATTACHED;
    result = 0;
  }
  sdk::StartMonitor();
  Store(rc, code);
  return result;
}

// Detaches the calling thread; the last thread to leave also tears the library down. With two
// threads attached, the first close only frees its slot id and the second one stops the monitor
// and releases the contexts.
void WINAPI pxrusb_close(void) {
  LibraryLocks locks;
  const DWORD me = GetCurrentThreadId();
  for (auto& id : Slots().threadIds) {
    if (id == me) id = sdk::kNoThread;
  }
  if (sdk::AttachedSlotCount() != 0) return;
  // The monitor has to stop before the contexts go, because its passes run on a printer context.
  sdk::StopMonitor();
  SdkResultCode ignored;
  sdk::ReleaseAllContexts(&ignored);
}

// Acts on the contexts of all slots, through the same call that pxrusb_close makes for the last
// thread. The calling thread does not need to be attached.
INT WINAPI pxrusb_ReleaseThread(SdkResultCode* rc) {
  LibraryLocks locks;
  SdkResultCode code;
  const int result = sdk::ReleaseAllContexts(&code);
  Store(rc, code);
  return result;
}

// Either pointer may be null when that number is not wanted. Both are read under one hold of the
// process lock, so they belong together.
INT WINAPI pxrusb_AttachThreadCount(WORD* attached, WORD* slots) {
  ProcessLocked locked;
  if (attached != nullptr) *attached = sdk::AttachedSlotCount();
  if (slots != nullptr) *slots = Slots().count;
  return 1;
}

// ---- printers ----------------------------------------------------------------------

WORD WINAPI pxrusb_listupPrinter(BYTE list[PXRUSB_MAX_PRINTERS]) {
  if (list == nullptr) return 0;
  LibraryLocks locks;
  // Entries past the returned count stay 0xFF, the value of kNoDevice. Printers in device slots 0
  // and 3 give 0, 3, 0xFF and so on, with a return value of 2.
  std::memset(list, 0xFF, PXRUSB_MAX_PRINTERS);
  // Slot 0's context enumerates for every caller, so the calling thread needs no slot of its own.
  // Before the contexts are opened the pointer is null and the count is 0.
  PrinterContext* first = Slots().contexts[0];
  return first == nullptr ? 0 : first->ListupPrinter(list);
}

WORD WINAPI pxrusb_listupPrinterSN(BYTE serials[PXRUSB_MAX_PRINTERS * PXRUSB_SERIAL_BYTES]) {
  if (serials == nullptr) return 0;
  LibraryLocks locks;
  // Serials are packed in the order of the enumeration made by this same call, number i starting
  // at i * PXRUSB_SERIAL_BYTES. The rest of the buffer keeps 0xFF.
  std::memset(serials, 0xFF, PXRUSB_MAX_PRINTERS * PXRUSB_SERIAL_BYTES);
  PrinterContext* first = Slots().contexts[0];
  return first == nullptr ? 0 : first->ListupPrinterSN(serials);
}

BYTE WINAPI pxrusb_selectPrinter(BYTE deviceIndex, SdkResultCode* rc) {
  // Stored up front as the answer for the early return below; any later result overwrites it.
  Store(rc, SDK_RC_NOT_ATTACHED);
  ProcessLocked locked;
  // Selecting attaches a thread that has no slot yet, unlike the exports built on WithContext,
  // which refuse it. The process lock must already be held here.
  PrinterContext* context = AttachingContext();
  if (context == nullptr) return PXRUSB_NO_PRINTER;
  SdkResultCode code;
  // An index of kNoDevice changes nothing and asks for the current selection. Any other index must
  // belong to a device that an enumeration has opened.
  const BYTE selected = context->SelectPrinter(deviceIndex, &code);
  Store(rc, code);
  return selected;
}

// The returned pointer leads to the context's own buffer: the caller must not free it, and the
// next call on this thread may overwrite it. A null serial asks for the serial of the current
// selection. When no printer matches, the pointer is still not null and the buffer keeps its
// earlier content, so success has to be judged by rc.
BYTE* WINAPI pxrusb_selectPrinterSN(const BYTE* serial, SdkResultCode* rc) {
  Store(rc, SDK_RC_NOT_ATTACHED);
  ProcessLocked locked;
  PrinterContext* context = AttachingContext();
  if (context == nullptr) return nullptr;
  SdkResultCode code;
  BYTE* copy = context->SelectPrinterSN(serial, &code);
  Store(rc, code);
  return copy;
}

// The result is a number, not text: 2 or 0, as ModelCodeOf decides. With no open selection it is
// also 0, and rc is still SDK_RC_OK.
INT WINAPI pxrusb_GetModelName(SdkResultCode* rc) {
  Store(rc, SDK_RC_OK);
  PrinterContext* context = CallingContext();
  if (context == nullptr) return NotAttached(rc);
  return context->GetModelName();
}

// ---- status and raw pass-through -----------------------------------------------------

INT WINAPI pxrusb_status(SdkResultCode* rc) {
  return WithContext(rc, [](PrinterContext& c, SdkResultCode* code) { return c.Status(code); });
}

// Does not go through WithContext because it reports one code per printer: rcs[i] belongs to
// list[i].
INT WINAPI pxrusb_statusAll(const BYTE* list, SdkResultCode* rcs) {
  if (list == nullptr || rcs == nullptr) return 0;
  PrinterContext* context = CallingContext();
  if (context == nullptr) {
    // The list ends at PXRUSB_NO_PRINTER or after PXRUSB_MAX_PRINTERS entries, whichever comes
    // first. For the list 0, 3, PXRUSB_NO_PRINTER, rcs[0] and rcs[1] are set and the others are
    // left alone.
    for (uint32_t i = 0; i < PXRUSB_MAX_PRINTERS && list[i] != PXRUSB_NO_PRINTER; ++i) {
      rcs[i] = SDK_RC_NOT_ATTACHED;
    }
    return 0;
  }
  return context->StatusAll(list, rcs);
}

INT WINAPI pxrusb_SendCommand(const void* request, DWORD length, void* reply, DWORD* replyLength, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) {
    // Checked after the attachment, so an unattached thread gets SDK_RC_NOT_ATTACHED whatever it
    // passes. A null request is refused even when length is 0.
    if (request == nullptr || reply == nullptr || replyLength == nullptr) {
      *code = SDK_RC_BAD_ARGUMENT;
      return 0;
    }
    return c.SendCommand(request, length, reply, replyLength, code);
  });
}

INT WINAPI pxrusb_SendRawData(void* data, DWORD* length, SdkResultCode* rc) {
  PrinterContext* context = CallingContext();
  if (context == nullptr) return NotAttached(rc);
  // Nothing to send returns 0 and leaves *rc as the caller had it.
  if (length == nullptr || *length == 0) return 0;
  if (data == nullptr) {
    Store(rc, SDK_RC_BAD_ARGUMENT);
    return 0;
  }
  SdkResultCode code;
  // The length goes in by value, so *length is unchanged afterwards and does not tell how much was
  // sent.
  const int result = context->SendRawData(data, *length, &code);
  Store(rc, code);
  return result;
}

// ---- host image pipeline and colour ----------------------------------------------------

void WINAPI pxrusb_setmtf(const INT* kernel3x3) {
  // With no rc parameter, a call from an unattached thread is dropped without notice.
  if (PrinterContext* context = CallingContext()) context->SetMtf(kernel3x3);
}

void WINAPI pxrusb_makeGamma(DWORD gamma, BYTE* lut1, BYTE* lut2, BYTE* lut3) {
  // The context only serves as a check that the thread is attached; MakeGamma does not receive it.
  // An unattached caller's tables are left untouched.
  if (CallingContext() != nullptr) sdk::MakeGamma(gamma, lut1, lut2, lut3);
}

INT WINAPI pxrusb_setIcctable(const char* inputProfile, const char* outputProfile, INT intent, BYTE* table1,
                              BYTE* table2, BYTE* table3, BYTE* table4, BYTE* table5, BYTE* table6, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) {
    // The order of the six tables is their meaning to SetIccTable. The array itself is a local
    // that is gone after the call, and intent is narrowed to 16 bits.
    const uint8_t* const tables[6] = {table1, table2, table3, table4, table5, table6};
    return c.SetIccTable(inputProfile, outputProfile, uint16_t(intent), tables, code);
  });
}

INT WINAPI pxrusb_getGamma(const char* path, BYTE* table1, BYTE* table2, BYTE* table3, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext&, SdkResultCode* code) {
    // GetGamma reads file bytes straight into these tables, so null has to be caught first.
    if (table1 == nullptr || table2 == nullptr || table3 == nullptr) return BadArgument(code);
    return sdk::GetGamma(path, table1, table2, table3, code);
  });
}

INT WINAPI pxrusb_getMtf(const char* path, INT kernel[9], SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext&, SdkResultCode* code) {
    // Only the kernel is checked: a null path is valid and makes GetMtf supply its default kernel.
    if (kernel == nullptr) return BadArgument(code);
    return sdk::GetMtf(path, kernel, code);
  });
}

INT WINAPI pxrusb_color_adjustment(const char* parameterFile, const char* inputProfile, const char* outputProfile,
                                   DWORD width, DWORD height, BYTE* image, INT, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) {
    // Width and height are narrowed to 16 bits, so 65535 is the largest that arrives intact; 65536
    // would arrive as 0. The unnamed INT parameter is ignored.
    return c.ColorAdjustment(parameterFile, inputProfile, outputProfile, uint16_t(width), uint16_t(height), image,
                             code);
  });
}

INT WINAPI pxrusb_color_adjustmentEx(const void* parameters, const char* inputProfile, const char* outputProfile,
                                     DWORD width, DWORD height, BYTE* image, INT, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) {
    return c.ColorAdjustmentEx(parameters, inputProfile, outputProfile, uint16_t(width), uint16_t(height), image, code);
  });
}

// ---- printer information ------------------------------------------------------------------

INT WINAPI pxrusb_getPrinterInfo(DWORD tag, void* buffer, DWORD* length) {
  PrinterContext* context = CallingContext();
  // There is no rc here, so a 0 does not tell a missing attachment from a null length or a failed
  // query.
  if (context == nullptr || length == nullptr) return 0;
  return context->GetPrinterInfo(tag, buffer, length);
}

INT WINAPI pxrusb_setPrinterInfo(DWORD tag, void* data, DWORD* length, SdkResultCode* rc) {
  return WithContext(rc,
                     [&](PrinterContext& c, SdkResultCode* code) { return c.SetPrinterInfo(tag, data, length, code); });
}

// ---- pages ----------------------------------------------------------------------------------

INT WINAPI pxrusb_imageformat(INT format, INT components, INT bits, DWORD width, DWORD height, DWORD offsetX,
                              DWORD offsetY, SdkResultCode* rc) {
  // Page settings live in the thread's context, so the calls that make up one page must come from
  // the same thread.
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) {
    return c.ImageFormat(format, components, bits, width, height, offsetX, offsetY, code);
  });
}

INT WINAPI pxrusb_copies(DWORD copies, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) { return c.Copies(copies, code); });
}

INT WINAPI pxrusb_setCutList(const BYTE* list, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) { return c.SetCutList(list, code); });
}

INT WINAPI pxrusb_startpage(WORD* printId, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) { return c.StartPage(printId, code); });
}

INT WINAPI pxrusb_write(BYTE* data, DWORD* length, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) { return c.Write(data, length, code); });
}

INT WINAPI pxrusb_endpage(SdkResultCode* rc) {
  return WithContext(rc, [](PrinterContext& c, SdkResultCode* code) { return c.EndPage(code); });
}

INT WINAPI pxrusb_cancelCopies(DWORD printId, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) { return c.CancelCopies(printId, code); });
}

INT WINAPI pxrusb_getPrintIDStatus(DWORD printId, BYTE* record, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) {
    if (record == nullptr) return BadArgument(code);
    return c.GetPrintIDStatus(printId, record, code);
  });
}

// ---- maintenance, parameters, diagnosis, tone curves, downloads ----------------------------

INT WINAPI pxrusb_WakeUpStandby(DWORD value, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) { return c.WakeUpStandby(value, code); });
}

INT WINAPI pxrusb_blinkLED(SdkResultCode* rc) {
  return WithContext(rc, [](PrinterContext& c, SdkResultCode* code) { return c.BlinkLED(code); });
}

INT WINAPI pxrusb_resetPrinter(SdkResultCode* rc) {
  return WithContext(rc, [](PrinterContext& c, SdkResultCode* code) { return c.ResetPrinter(code); });
}

INT WINAPI pxrusb_resetErrHistory(SdkResultCode* rc) {
  return WithContext(rc, [](PrinterContext& c, SdkResultCode* code) { return c.ResetErrHistory(code); });
}

INT WINAPI pxrusb_setParameter(DWORD id, DWORD value, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) { return c.SetParameter(id, value, code); });
}

INT WINAPI pxrusb_getParameter(DWORD id, DWORD* value, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) {
    if (value == nullptr) return BadArgument(code);
    // Read into a local first, so that *value keeps the caller's content when the printer cannot
    // be read.
    uint32_t read = 0;
    const int result = c.GetParameter(id, &read, code);
    if (result) *value = read;
    return result;
  });
}

INT WINAPI pxrusb_getEEPROM(DWORD item, BYTE* value, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) {
    if (value == nullptr) return BadArgument(code);
    return c.GetEEPROM(item, value, code);
  });
}

INT WINAPI pxrusb_setEepromBackupParameter(const void* data, DWORD length, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) {
    if (data == nullptr) return BadArgument(code);
    return c.SetEepromBackupParameter(data, length, code);
  });
}

INT WINAPI pxrusb_universal_command(const BYTE* data, DWORD length, BYTE* reply, BYTE* replyLength, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) {
    // An empty request may come with null data, but the reply buffer and its length are required
    // in each case. The reply length is a BYTE, so it cannot express more than 255.
    if ((data == nullptr && length != 0) || reply == nullptr || replyLength == nullptr) return BadArgument(code);
    return c.UniversalCommand(data, length, reply, replyLength, code);
  });
}

INT WINAPI pxrusb_getDiagnostic(void* buffer, DWORD* length, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) {
    // A null buffer is let through with or without a length; only a buffer of unknown size is
    // refused.
    if (buffer != nullptr && length == nullptr) return BadArgument(code);
    return c.GetDiagnostic(buffer, length, code);
  });
}

INT WINAPI pxrusb_setDiagnostic(DWORD a, DWORD b, DWORD c, BYTE* result, SdkResultCode* rc) {
  // The context is not called c here, as in the other lambdas, because c is already the third
  // value.
  return WithContext(rc, [&](PrinterContext& context, SdkResultCode* code) {
    if (result == nullptr) return BadArgument(code);
    return context.SetDiagnostic(a, b, c, result, code);
  });
}

INT WINAPI pxrusb_command_diagnostic(DWORD a, DWORD b, DWORD c, void* reply, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& context, SdkResultCode* code) {
    if (reply == nullptr) return BadArgument(code);
    return context.CommandDiagnostic(a, b, c, reply, code);
  });
}

INT WINAPI pxrusb_setPrinterToneCurve(DWORD type, DWORD curve, void* data, SdkResultCode* rc) {
  return WithContext(
      rc, [&](PrinterContext& c, SdkResultCode* code) { return c.SetPrinterToneCurve(type, curve, data, code); });
}

INT WINAPI pxrusb_getPrinterToneCurve(DWORD type, DWORD curve, WORD* values, SdkResultCode* rc) {
  return WithContext(
      rc, [&](PrinterContext& c, SdkResultCode* code) { return c.GetPrinterToneCurve(type, curve, values, code); });
}

INT WINAPI pxrusb_setLaminatePattern(DWORD mode, void* data, SdkResultCode* rc) {
  return WithContext(rc,
                     [&](PrinterContext& c, SdkResultCode* code) { return c.SetLaminatePattern(mode, data, code); });
}

INT WINAPI pxrusb_update_laminate(DWORD target, const char* path, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) { return c.UpdateLaminate(target, path, code); });
}

// The update runs on the calling thread, and the export returns only when UpdateFirmware does.
INT WINAPI pxrusb_updateFirmware(DWORD kind, const char* path, SdkResultCode* rc) {
  return WithContext(rc, [&](PrinterContext& c, SdkResultCode* code) { return c.UpdateFirmware(kind, path, code); });
}

}  // extern "C"
