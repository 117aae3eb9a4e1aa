/*
 * Turns an SDK result code into a phrase for people to read. Two constant tables hold the phrases:
 * one for single codes, one for spans of codes in which the distance from the start is the
 * printer's own error number. The lookup tries the single codes first, then the spans, and ends
 * with a fixed phrase, so a caller gets a non-empty text whatever code it passes. Nothing is kept
 * between calls.
 */
#include "host/upgrade/sdk_codes.h"

namespace upgrade {
namespace {

// One code with its own phrase. The phrases carry no full stop or newline, because callers such as
// PrintSdkFailure set them inside a line of their own.
struct Meaning {
  SdkResultCode code;
  const char* text;
};

// A code that also lies in one of kRanges belongs here when it deserves more than its number:
// control error 15 gets its explanation from this table, while control error 17 has no entry and
// falls through to the range text. Between entries with equal codes the first one wins.
constexpr Meaning kMeanings[] = {
    {SDK_RC_OK, "no error"},
    {SDK_RC_NO_MEMORY, "the SDK ran out of memory"},
    {SDK_RC_USB_LIBRARY, "the USB library VB5310UsbCtrl is missing or incomplete"},
    {SDK_RC_COLOR_MATCH_LIBRARY, "the colour-match library VB5310ColorMatch is missing or incomplete"},
    {SDK_RC_NO_PRINTER_FOUND, "no printer on the bus"},
    {SDK_RC_FILE, "the file cannot be opened or is too short"},
    {SDK_RC_BAD_ARGUMENT, "a value out of range, or refused by the printer"},
    {SDK_RC_NO_SUCH_PRINTER, "no printer with that serial number on the bus"},
    {SDK_RC_IMAGE_LIBRARY, "the image library VB5310IP is missing or incomplete"},
    {SDK_RC_PAGE_SIZE_REJECTED, "the image library refused the page size"},
    {SDK_RC_PRINTER_LOCKED, "the printer is busy with another program"},
    {SDK_RC_NOT_ATTACHED, "the SDK has no thread slot free"},
    {SDK_RC_THREADS_ATTACHED, "threads are still attached to the SDK"},
    {SDK_RC_NOT_SELECTED, "the printer is gone from the bus"},
    {SDK_RC_BUSY, "the printer is busy printing"},
    {SDK_RC_INITIALISING, "the printer is starting up"},
    {SDK_RC_RIBBON_SETUP, "the printer is setting up its ribbon"},
    {SDK_RC_PAPER_ACTION, "the printer is moving its paper"},
    {SDK_RC_COOLING, "the printer is cooling its head"},
    {SDK_RC_SERVICE, "the printer is in a service mode"},
    {SDK_RC_DIAGNOSIS, "the printer is running its self-diagnosis"},
    {SDK_RC_UPDATING, "the printer is rewriting its firmware"},
    {SDK_RC_PRINT_FINISHED, "the printer has finished a print"},
    {SDK_RC_NO_SUCH_PRINT_ID, "no print with that ID"},
    {SDK_RC_SIZE_DOES_NOT_FIT, "the print size does not fit the media"},
    {SDK_RC_NO_PAPER, "no paper"},
    {SDK_RC_TAKE_OUT_PAPER, "take out the paper"},
    {SDK_RC_NO_RIBBON, "no ribbon"},
    {SDK_RC_RIBBON_END, "the ribbon has run out"},
    {SDK_RC_WRONG_RIBBON, "a wrong ribbon"},
    {SDK_RC_COVER_OPEN, "a cover is open"},
    {SDK_RC_COVER_NOT_CLOSED, "a cover is not closed"},
    {SDK_RC_PAPER_TOO_FAR, "the paper went too far"},
    {SDK_RC_TRIM_TRAY_FULL, "the trim tray is full"},
    {SDK_RC_RIBBON_REWIND_ERROR, "the ribbon does not rewind"},
    {SDK_RC_RIBBON_SENSING_ERROR, "the ribbon is not sensed"},
    {SDK_RC_RIBBON_REWIND_ERROR_2, "the ribbon does not rewind"},
    {SDK_RC_HEAD_VOLTAGE_TUNING_ERROR, "the head voltage could not be tuned"},
    {SDK_RC_HEAD_VOLTAGE_NOT_TUNED, "the head voltage is not tuned"},
    {SDK_RC_REFUSED_22, "the printer refused the request"},
    {SDK_RC_REFUSED_23, "the printer refused the request"},
    {SDK_RC_UNEXPECTED, "an answer the SDK does not know"},
    {SDK_RC_COMMUNICATION, "no answer from the printer over USB"},
    // The control errors of the firmware updates.
    {SDK_RC_CONTROL_ERROR_BASE + 15,
     "control error 15: the MAIN file's check failed (a bad sum, a file cut short or no main package)"},
    {SDK_RC_CONTROL_ERROR_BASE + 16,
     "control error 16: the printer could not rewrite its MAIN firmware: its flash could not be written or its "
     "co-processor's program could not be rewritten"},
    {SDK_RC_CONTROL_ERROR_BASE + 19,
     "control error 19: the TABLE file's check failed (a bad sum, a file cut short or no table image)"},
    {SDK_RC_CONTROL_ERROR_BASE + 20, "control error 20: the printer could not write the TABLE file into its flash"},
};

// Ranges whose code counts up with the printer's error number.
struct Range {
  // Both ends belong to the range, so a base with + 99 covers the error numbers 0 to 99.
  SdkResultCode first;
  SdkResultCode last;
  // A space at the end makes SdkCodeMeaning append the error number. The text must not be empty,
  // since its last character is read.
  const char* text;
};

constexpr Range kRanges[] = {
    {SDK_RC_PRINTING_FIRST, SDK_RC_PRINTING_LAST, "the printer is printing"},
    {SDK_RC_PAPER_JAM_BASE, SDK_RC_PAPER_JAM_BASE + 99, "paper jam "},
    {SDK_RC_CONTROL_ERROR_BASE, SDK_RC_CONTROL_ERROR_BASE + 99, "control error "},
    {SDK_RC_MECHANISM_ERROR_BASE, SDK_RC_MECHANISM_ERROR_BASE + 99, "mechanism error "},
    {SDK_RC_SENSOR_ERROR_BASE, SDK_RC_SENSOR_ERROR_BASE + 99, "sensor error "},
    {SDK_RC_TEMPERATURE_ERROR_BASE, SDK_RC_TEMPERATURE_ERROR_BASE + 99, "temperature sensor error "},
};

}  // namespace

std::string SdkCodeMeaning(SdkResultCode code) {
  for (const Meaning& m : kMeanings) {
    if (m.code == code) return m.text;
  }
  for (const Range& r : kRanges) {
    if (code < r.first || code > r.last) continue;
    // For SDK_RC_PAPER_JAM_BASE + 7 the text ends in a space and the difference 7 is added, giving
    // "paper jam 7"; a printing code gives its phrase alone.
    const std::string text = r.text;
    // The errors carry their number, as the printer's panel shows it.
    return text.back() == ' ' ? text + std::to_string(code - r.first) : text;
  }
  // A code added to the SDK header but to neither table ends here.
  return "a code the tool does not know";
}

}  // namespace upgrade
