/* VB5310upgrade: the printer SDK library.
 *
 * Every calling thread works on its own printer context, found through the
 * process's table of 100 thread slots.  A thread attaches with pxrusb_open,
 * pxrusb_selectPrinter or pxrusb_selectPrinterSN and detaches with
 * pxrusb_close.  Most exports return 1 on success and 0 on failure and write
 * an SdkResultCode through their last argument when it is not NULL; a thread
 * that is not attached gets SDK_RC_NOT_ATTACHED and no printer is touched.
 * All exports are stdcall on 32-bit Windows. */
#ifndef VB5310UPGRADE_H
#define VB5310UPGRADE_H

#include <windows.h>

#if defined(_WIN32)
#define PXRUSB_API
#else
#define PXRUSB_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef WORD SdkResultCode;

enum {
  SDK_RC_OK = 0,                     /* success; also the printer state "ready" */
  SDK_RC_NO_MEMORY = 1000,           /* an allocation failed */
  SDK_RC_USB_LIBRARY = 1002,         /* VB5310UsbCtrl missing or incomplete */
  SDK_RC_COLOR_MATCH_LIBRARY = 1003, /* VB5310ColorMatch missing or incomplete */
  SDK_RC_NO_PRINTER_FOUND = 1004,    /* the first enumeration found no printer */
  SDK_RC_FILE = 1005,                /* a file could not be opened or is too short */
  SDK_RC_BAD_ARGUMENT = 1006,        /* out of range, no handler, or refused by the printer */
  SDK_RC_NO_SUCH_PRINTER = 1008,     /* no printer with that index or serial */
  SDK_RC_IMAGE_LIBRARY = 1009,       /* VB5310IP missing or incomplete */
  SDK_RC_PAGE_SIZE_REJECTED = 1010,  /* the image library rejected the page size */
  SDK_RC_PRINTER_LOCKED = 1500,      /* the printer's lock was not obtained within 500 ms */
  SDK_RC_NOT_ATTACHED = 1501,        /* calling thread not attached, or no free slot */
  SDK_RC_THREADS_ATTACHED = 1502,    /* release refused while threads are attached */
  SDK_RC_NOT_SELECTED = 2000,        /* no printer selected, or it is gone */
  SDK_RC_BUSY = 2100,                /* no page buffer free, or printing */
  SDK_RC_INITIALISING = 2101,        /* printer status 0x31 ... */
  SDK_RC_RIBBON_SETUP = 2102,
  SDK_RC_PAPER_ACTION = 2103,
  SDK_RC_COOLING = 2104,
  SDK_RC_SERVICE = 2105,
  SDK_RC_DIAGNOSIS = 2106,
  SDK_RC_UPDATING = 2107,       /* ... printer status 0x37 */
  SDK_RC_PRINTING_FIRST = 2200, /* printer status 0x61 ... */
  SDK_RC_PRINTING_LAST = 2212,  /* ... 0x6D; also a page received and waiting */
  SDK_RC_PRINT_FINISHED = 2220, /* a finished page */
  SDK_RC_NO_SUCH_PRINT_ID = 2300,
  SDK_RC_SIZE_DOES_NOT_FIT = 2301,
  SDK_RC_NO_PAPER = 2304, /* operator conditions (error group 6) */
  SDK_RC_TAKE_OUT_PAPER = 2305,
  SDK_RC_NO_RIBBON = 2306,
  SDK_RC_RIBBON_END = 2307,
  SDK_RC_WRONG_RIBBON = 2308,
  SDK_RC_COVER_OPEN = 2309,
  SDK_RC_COVER_NOT_CLOSED = 2310,
  SDK_RC_PAPER_TOO_FAR = 2311,
  SDK_RC_TRIM_TRAY_FULL = 2312,
  SDK_RC_RIBBON_REWIND_ERROR = 2314,
  SDK_RC_RIBBON_SENSING_ERROR = 2315,
  SDK_RC_RIBBON_REWIND_ERROR_2 = 2316,
  SDK_RC_HEAD_VOLTAGE_TUNING_ERROR = 2332,
  SDK_RC_HEAD_VOLTAGE_NOT_TUNED = 2333,
  SDK_RC_REFUSED_22 = 2340,         /* refused with class 0x22 */
  SDK_RC_REFUSED_23 = 2341,         /* refused with class 0x23 */
  SDK_RC_UNEXPECTED = 2504,         /* a reply or wait result that matches no rule */
  SDK_RC_COMMUNICATION = 2600,      /* write or read failed, timed out or was short */
  SDK_RC_PAPER_JAM_BASE = 3000,     /* + error detail (3074: jam 74) */
  SDK_RC_CONTROL_ERROR_BASE = 4000, /* + error detail */
  SDK_RC_MECHANISM_ERROR_BASE = 4100,
  SDK_RC_SENSOR_ERROR_BASE = 4200,
  SDK_RC_TEMPERATURE_ERROR_BASE = 4300
};

#define PXRUSB_MAX_THREADS 100
#define PXRUSB_MAX_PRINTERS 128
#define PXRUSB_NO_PRINTER 255 /* device index: none, or "the current one" */
#define PXRUSB_SERIAL_BYTES 8

/* Printer information tags of pxrusb_getPrinterInfo (G) and
 * pxrusb_setPrinterInfo (S), with the record length of each get. */
enum {
  kPINFTAG_MEDIA = 0,           /* G 103: media information; S: the print size record */
  kPINFTAG_USBID = 2,           /* G 23: vendor id, product id, model text */
  kPINFTAG_ENGID = 3,           /* G 115: engine information, components 1-3 */
  kPINFTAG_STATUS = 4,          /* G 28 */
  kPINFTAG_FWINFO = 5,          /* G 153: engine information, components 1-4 */
  kPINFTAG_STATUSEX = 6,        /* G 128 */
  kPINFTAG_ERRORCODE = 7,       /* G 2: error group and detail, 0 0 without an error */
  kPINFTAG_PAGESTATUS = 16,     /* G 18 */
  kPINFTAG_PRINTIDSTATUS = 17,  /* G 48: the print IDs and page-buffer states */
  kPINFTAG_OPTION_A = 20,       /* S 1 byte */
  kPINFTAG_OPTION_B = 21,       /* S 1 byte */
  kPINFTAG_SERIAL = 26,         /* G 8: serial read at enumeration; S 8: serial number write */
  kPINFTAG_OPTION_D = 31,       /* S 1 byte */
  kPINFTAG_OPTION_E = 32,       /* S 1 byte */
  kPINFTAG_OPTION_F = 33,       /* S 1 byte */
  kPINFTAG_SLIT_SETTING = 41,   /* S 8: u16, u16, u8, u8, u8, u8 */
  kPINFTAG_ERRLOG = 50,         /* G 61: up to ten error-log entries */
  kPINFTAG_STATUSBITS = 60,     /* G 18 */
  kPINFTAG_STATUSBITSEX = 61,   /* G 64 */
  kPINFTAG_PARAM192 = 70,       /* G 1, S 1 */
  kPINFTAG_BLOCK8 = 71,         /* G 8, S 8 */
  kPINFTAG_PARAM62 = 72,        /* G 1, S 1 */
  kPINFTAG_STATUSBYTE66 = 73,   /* G 1 */
  kPINFTAG_STATUSBLOCK = 74,    /* G 32 */
  kPINFTAG_PARAM193 = 75,       /* G 2, S 2 */
  kPINFTAG_PARAM194 = 76,       /* G 1, S 1 */
  kPINFTAG_PARAM195 = 77,       /* G 2, S 2 */
  kPINFTAG_PARAM246_CLEAR = 78, /* S: no data */
  kPINFTAG_PARAM196 = 79,       /* G 1, S 1 */
  kPINFTAG_BLOCK44 = 80,        /* G 44 */
  kPINFTAG_PARAM197 = 81,       /* G 2, S 2 */
  kPINFTAG_DIAG = 90,           /* G 15: colour sensor results of the self-diagnosis */
  kPINFTAG_SVCCOUNTERS = 91,    /* G 40; S 2: counter, confirmation */
  kPINFTAG_SVCLOG = 92,         /* G 242; S 3: kind, selector, confirmation */
  kPINFTAG_SVCTIMING = 93,      /* G 320 */
  kPINFTAG_PARAM200 = 200,      /* G 4 each, up to kPINFTAG_PARAM217; S 201-214 */
  kPINFTAG_PARAM201,
  kPINFTAG_PARAM202,
  kPINFTAG_PARAM203,
  kPINFTAG_PARAM204,
  kPINFTAG_PARAM205,
  kPINFTAG_PARAM206,
  kPINFTAG_PARAM207,
  kPINFTAG_PARAM208,
  kPINFTAG_PARAM209,
  kPINFTAG_PARAM210,
  kPINFTAG_PARAM211,
  kPINFTAG_PARAM212,
  kPINFTAG_PARAM213,
  kPINFTAG_PARAM214,
  kPINFTAG_PARAM215,
  kPINFTAG_PARAM216,
  kPINFTAG_PARAM217,
  kPINFTAG_OPERATION_BUTTON = 301, /* S 2: u16 0 or 1 */
  kPINFTAG_SERIALNO = 999          /* G 8: the serial number the printer reports now */
};

/* The last data byte of the service-counter and service-log sets (tags 91
 * and 92) that asks for clearing instead of setting or adding. */
#define PXRUSB_SERVICE_CLEAR_CONFIRM 0xC5

#pragma pack(push, 1)
/* One firmware component as the printer reports it; texts without a NUL. */
typedef struct {
  char name[8];
  char type[16];
  char date[10];
  BYTE major;
  BYTE minor;
  WORD headerWord;
} SEngineProgram;

/* The record of kPINFTAG_ENGID (count 3: boot program, main program, table
 * data) and of kPINFTAG_FWINFO (count 4: also the FPGA). */
typedef struct {
  BYTE count;
  SEngineProgram program[4];
} SEngineInfo;
#pragma pack(pop)

/* Thread slots, opening and closing. */
PXRUSB_API INT WINAPI pxrusb_MakeThread(WORD count);
PXRUSB_API INT WINAPI pxrusb_open(SdkResultCode* rc);
PXRUSB_API void WINAPI pxrusb_close(void);
PXRUSB_API INT WINAPI pxrusb_ReleaseThread(SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_AttachThreadCount(WORD* attached, WORD* slots);

/* Printers: list (indexes, 0xFF after the last), list serials, select. */
PXRUSB_API WORD WINAPI pxrusb_listupPrinter(BYTE list[PXRUSB_MAX_PRINTERS]);
PXRUSB_API WORD WINAPI pxrusb_listupPrinterSN(BYTE serials[PXRUSB_MAX_PRINTERS * PXRUSB_SERIAL_BYTES]);
PXRUSB_API BYTE WINAPI pxrusb_selectPrinter(BYTE deviceIndex, SdkResultCode* rc);
PXRUSB_API BYTE* WINAPI pxrusb_selectPrinterSN(const BYTE* serial, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_GetModelName(SdkResultCode* rc);

/* Printer information by tag. Get: *length is the room in buffer on entry
 * and the bytes written on return (0 when the record cannot be read; left
 * as it was when the printer's lock is not obtained); a NULL buffer asks
 * only for the tag's record length. */
PXRUSB_API INT WINAPI pxrusb_getPrinterInfo(DWORD tag, void* buffer, DWORD* length);
PXRUSB_API INT WINAPI pxrusb_setPrinterInfo(DWORD tag, void* data, DWORD* length, SdkResultCode* rc);

/* Pages. */
PXRUSB_API INT WINAPI pxrusb_imageformat(INT format, INT components, INT bits, DWORD width, DWORD height, DWORD offsetX,
                                         DWORD offsetY, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_copies(DWORD copies, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_setCutList(const BYTE* list, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_startpage(WORD* printId, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_write(BYTE* data, DWORD* length, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_endpage(SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_status(SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_statusAll(const BYTE* list, SdkResultCode* rcs);
PXRUSB_API INT WINAPI pxrusb_cancelCopies(DWORD printId, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_getPrintIDStatus(DWORD printId, BYTE record[8], SdkResultCode* rc);

/* Host image pipeline and colour. */
PXRUSB_API void WINAPI pxrusb_setmtf(const INT* kernel3x3);
PXRUSB_API void WINAPI pxrusb_makeGamma(DWORD gamma, BYTE* lut1, BYTE* lut2, BYTE* lut3);
PXRUSB_API INT WINAPI pxrusb_setIcctable(const char* inputProfile, const char* outputProfile, INT intent, BYTE* table1,
                                         BYTE* table2, BYTE* table3, BYTE* table4, BYTE* table5, BYTE* table6,
                                         SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_getGamma(const char* path, BYTE* table1, BYTE* table2, BYTE* table3, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_getMtf(const char* path, INT kernel[9], SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_color_adjustment(const char* parameterFile, const char* inputProfile,
                                              const char* outputProfile, DWORD width, DWORD height, BYTE* image,
                                              INT unused, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_color_adjustmentEx(const void* parameters, const char* inputProfile,
                                                const char* outputProfile, DWORD width, DWORD height, BYTE* image,
                                                INT unused, SdkResultCode* rc);

/* Maintenance, parameters, diagnosis, tone curves, downloads. */
PXRUSB_API INT WINAPI pxrusb_WakeUpStandby(DWORD value, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_setPrinterToneCurve(DWORD type, DWORD curve, void* data, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_getPrinterToneCurve(DWORD type, DWORD curve, WORD* values, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_blinkLED(SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_resetPrinter(SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_setLaminatePattern(DWORD mode, void* data, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_updateFirmware(DWORD kind, const char* path, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_resetErrHistory(SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_setDiagnostic(DWORD a, DWORD b, DWORD c, BYTE* result, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_getDiagnostic(void* buffer, DWORD* length, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_command_diagnostic(DWORD a, DWORD b, DWORD c, void* reply, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_setParameter(DWORD id, DWORD value, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_getParameter(DWORD id, DWORD* value, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_getEEPROM(DWORD item, BYTE* value, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_universal_command(const BYTE* data, DWORD length, BYTE* reply, BYTE* replyLength,
                                               SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_update_laminate(DWORD target, const char* path, SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_setEepromBackupParameter(const void* data, DWORD length, SdkResultCode* rc);

/* Raw pass-through: one request written as given and one reply read into a
 * buffer of 512 bytes; raw data sent through the image library's writer. */
PXRUSB_API INT WINAPI pxrusb_SendCommand(const void* request, DWORD length, void* reply, DWORD* replyLength,
                                         SdkResultCode* rc);
PXRUSB_API INT WINAPI pxrusb_SendRawData(void* data, DWORD* length, SdkResultCode* rc);

#ifdef __cplusplus
}
#endif

#endif /* VB5310UPGRADE_H */
