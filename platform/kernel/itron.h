// The uITRON 4.0 service calls and types the firmware uses, as the kernel
// provides them (32-bit target widths).
#pragma once

#include <cstdint>

typedef int32_t ER;
typedef int32_t ID;
typedef int32_t PRI;
typedef int32_t BOOL;
typedef uint32_t UINT;
typedef uint32_t RELTIM;
typedef uint32_t SYSTIM;  // milliseconds since the kernel started
typedef uint32_t INHNO;
typedef uint32_t EXCNO;
typedef uint32_t TEXPTN;
typedef intptr_t VP_INT;  // an integer that can carry a pointer
typedef void (*FP)(void);

#define TRUE 1
#define FALSE 0

#define E_OK 0
#define E_SYS (-5)
#define E_NOSPT (-9)
#define E_RSATR (-11)
#define E_PAR (-17)
#define E_ID (-18)
#define E_CTX (-25)
#define E_ILUSE (-28)
#define E_OBJ (-41)
#define E_QOVR (-43)
#define E_RLWAI (-49)

#define TSK_SELF 0
#define TSK_NONE 0
#define TPRI_INI 0

// System log priorities and masks.
#define LOG_EMERG 0
#define LOG_ALERT 1
#define LOG_CRIT 2
#define LOG_ERROR 3
#define LOG_WARNING 4
#define LOG_NOTICE 5
#define LOG_INFO 6
#define LOG_DEBUG 7
#define LOG_MASK(prio) (1U << (prio))
#define LOG_UPTO(prio) ((1U << ((prio) + 1)) - 1)

extern "C" {

// Tasks.
ER act_tsk(ID tskid);
[[noreturn]] void ext_tsk(void);
ER chg_pri(ID tskid, PRI tskpri);
ER dly_tsk(RELTIM dlytim);
ER get_tim(SYSTIM* p_systim);

// Semaphores.
ER sig_sem(ID semid);
ER isig_sem(ID semid);
ER wai_sem(ID semid);

// System state.
ER loc_cpu(void);
ER unl_cpu(void);
ER dis_dsp(void);
ER ena_dsp(void);
BOOL sns_ctx(void);
BOOL sns_loc(void);
BOOL sns_dsp(void);
BOOL sns_dpn(void);
ER iget_tid(ID* p_tskid);
ER iras_tex(ID tskid, TEXPTN rasptn);

// Senses of the context a CPU exception interrupted.
BOOL vxsns_loc(void* p_excinf);
BOOL vxsns_ctx(void* p_excinf);
BOOL vxsns_dsp(void* p_excinf);
BOOL vxsns_dpn(void* p_excinf);

// System log.
ER syslog(UINT prio, const char* format, ...) __attribute__((format(printf, 2, 3)));
ER vmsk_log(UINT logmask, UINT lowmask);

// Ends the kernel: prints the buffered log, then the board port's exit.
[[noreturn]] void kernel_exit(void);

// Name of an error code ("E_OBJ").
const char* itron_strerror(ER ercd);

// The kernel's timer driver: the handler of the 1 ms tick interrupt.
void kernel_timer_handler(void);

}  // extern "C"
