// The kernel's system log: messages are formatted when logged, recorded in a
// 32-entry buffer when the log mask takes their priority, and written to the
// console at once when the low-level mask does. The buffer is printed when the
// kernel ends.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/kernel/kernel_internal.h"

namespace kernel {
namespace {

constexpr size_t kBufferEntries = 32;
constexpr size_t kMaxMessage = 256;

struct LogEntry {
  UINT prio;
  std::string text;
};

// A ring: the count valid entries start at head and wrap past the end of the array. Both masks
// start at zero, so syslog drops every message until vmsk_log sets a bit.
struct Syslog {
  UINT logmask = 0;
  UINT lowmask = 0;
  LogEntry entries[kBufferEntries];
  size_t head = 0;  // oldest
  size_t count = 0;
  uint32_t lost = 0;
};

Syslog g_log;

// Digits come out lowest first and are then appended in reverse; the do-while gives zero its one
// digit. The sign goes after space padding but before zero padding: -42 in width 5 gives "  -42",
// or "-0042" with zero set. left overrides zero.
void AppendNumber(std::string& out, unsigned long long value, unsigned base, bool upper, bool negative, int width,
                  bool left, bool zero) {
  // Ample for 64 bits even in octal, the longest base used, which takes 22 digits.
  char digits[32];
  int n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits[n++] = set[value % base];
    value /= base;
  } while (value != 0);
  const int len = n + (negative ? 1 : 0);
  // The comparison comes first because a negative width - len would turn into a huge size_t count.
  if (!left && !zero) out.append(width > len ? width - len : 0, ' ');
  if (negative) out += '-';
  if (!left && zero) out.append(width > len ? width - len : 0, '0');
  while (n > 0) out += digits[--n];
  if (left) out.append(width > len ? width - len : 0, ' ');
}

// The conversions the firmware's log lines use: d i u x X o c s p, with the
// flags '-' and '0', a width and the length modifiers l and ll.
std::string Format(const char* fmt, va_list ap) {
  std::string out;
  // The length is tested only between conversions, so a single long %s or wide field can
  // overshoot; the resize at the end trims that.
  for (const char* p = fmt; *p && out.size() < kMaxMessage; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    bool left = false, zero = false;
    // Leading zeros are consumed here as flags, so the width starts at a nonzero digit: "%08x"
    // gives zero = true and width 8.
    for (++p; *p == '-' || *p == '0'; ++p) (*p == '-' ? left : zero) = true;
    int width = 0;
    for (; *p >= '0' && *p <= '9'; ++p) width = width * 10 + (*p - '0');
    int longs = 0;
    for (; *p == 'l'; ++p) ++longs;
    switch (*p) {
      case 'd':
      case 'i': {
        long long v = longs >= 2 ? va_arg(ap, long long) : longs == 1 ? va_arg(ap, long) : va_arg(ap, int);
        // Negating in unsigned arithmetic keeps the most negative value defined, where -v would
        // overflow.
        const unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : v;
        AppendNumber(out, mag, 10, false, v < 0, width, left, zero);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        unsigned long long v = longs >= 2   ? va_arg(ap, unsigned long long)
                               : longs == 1 ? va_arg(ap, unsigned long)
                                            : va_arg(ap, unsigned int);
        const unsigned base = *p == 'u' ? 10 : *p == 'o' ? 8 : 16;
        AppendNumber(out, v, base, *p == 'X', false, width, left, zero);
        break;
      }
      case 'p':
        AppendNumber(out, reinterpret_cast<uintptr_t>(va_arg(ap, void*)), 16, false, false, width, left, zero);
        break;
      case 'c': {
        const int len = 1;
        if (!left) out.append(width > len ? width - len : 0, ' ');
        out += static_cast<char>(va_arg(ap, int));
        if (left) out.append(width > len ? width - len : 0, ' ');
        break;
      }
      case 's': {
        const char* s = va_arg(ap, const char*);
        std::string text = s ? s : "(null)";
        const int len = static_cast<int>(text.size());
        if (!left) out.append(width > len ? width - len : 0, ' ');
        out += text;
        if (left) out.append(width > len ? width - len : 0, ' ');
        break;
      }
      case '%': out += '%'; break;
      // The format ended inside a conversion; returning here keeps the loop's ++p from stepping
      // past the terminator.
      case '\0': return out;
      default:
        // An unknown conversion is echoed without its flags and width and takes no argument: "%5q"
        // gives "%q".
        out += '%';
        out += *p;
        break;
    }
  }
  if (out.size() > kMaxMessage) out.resize(kMaxMessage);
  return out;
}

// Console output runs with interrupts masked, as the log lock does.
void WriteLine(const std::string& text) {
  vcpu::Cpu& cpu = vcpu::TheCpu();
  // The caller may already have interrupts masked, so the previous state is put back, also when
  // put_char throws.
  const bool saved = cpu.IrqMasked();
  cpu.SetIrqMasked(true);
  try {
    const KernelBoardPort& port = Config().board;
    for (char c : text) port.put_char(c);
    port.put_char('\n');
  } catch (...) {
    cpu.SetIrqMasked(saved);
    throw;
  }
  cpu.SetIrqMasked(saved);
  // Gives an interrupt that became pending during the output its chance now, if the restored mask
  // allows it.
  cpu.PollInterrupt();
}

}  // namespace

// Clears the masks along with the entries, so logging is off again after each kernel start.
void ResetSyslog() { g_log = Syslog(); }

void PrintBufferedLog() {
  WriteLine("-- buffered messages --");
  for (const std::string& line : BufferedLog()) WriteLine(line);
  if (g_log.lost > 0) WriteLine(std::to_string(g_log.lost) + " messages are lost.");
  // head can stay where it is: with count 0 the next message is stored at head and becomes the
  // oldest.
  g_log.count = 0;
  g_log.lost = 0;
}

std::vector<std::string> BufferedLog() {
  std::vector<std::string> lines;
  // The index wraps: with head 30, i = 3 reads slot 1.
  for (size_t i = 0; i < g_log.count; ++i) lines.push_back(g_log.entries[(g_log.head + i) % kBufferEntries].text);
  return lines;
}

}  // namespace kernel

ER vmsk_log(UINT logmask, UINT lowmask) {
  kernel::g_log.logmask = logmask;
  kernel::g_log.lowmask = lowmask;
  return E_OK;
}

ER syslog(UINT prio, const char* format, ...) {
  using kernel::g_log;
  const UINT bit = LOG_MASK(prio);
  // Leaves before formatting, so a message neither mask wants costs almost nothing and its
  // arguments are never read.
  if (((g_log.logmask | g_log.lowmask) & bit) == 0) return E_OK;
  va_list ap;
  va_start(ap, format);
  std::string text = kernel::Format(format, ap);
  va_end(ap);
  if (g_log.logmask & bit) {
    // When full, the oldest entry gives way to the new one. With head 5, head becomes 6 and count
    // 31, so the new text lands in slot (6 + 31) % 32 = 5, the one just freed.
    if (g_log.count == kernel::kBufferEntries) {
      g_log.head = (g_log.head + 1) % kernel::kBufferEntries;
      --g_log.count;
      ++g_log.lost;
    }
    g_log.entries[(g_log.head + g_log.count) % kernel::kBufferEntries] = kernel::LogEntry{prio, text};
    ++g_log.count;
  }
  // Comes after the buffering, so the message is already recorded if the console output throws.
  if (g_log.lowmask & bit) kernel::WriteLine(text);
  return E_OK;
}

const char* itron_strerror(ER ercd) {
  switch (ercd) {
    case E_OK: return "E_OK";
    case E_SYS: return "E_SYS";
    case E_NOSPT: return "E_NOSPT";
    case E_RSATR: return "E_RSATR";
    case E_PAR: return "E_PAR";
    case E_ID: return "E_ID";
    case E_CTX: return "E_CTX";
    case E_ILUSE: return "E_ILUSE";
    case E_OBJ: return "E_OBJ";
    case E_QOVR: return "E_QOVR";
    case E_RLWAI: return "E_RLWAI";
    default: return "unknown error";
  }
}
