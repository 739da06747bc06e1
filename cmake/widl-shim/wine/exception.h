/* What widl's mixed-mode stubs take from Wine's own exception header, for
 * mingw (which lacks it): a frame on the i686 exception chain that fs:[0]
 * heads, and a jump back into the stub after an unwind. Only the generated
 * stubs include this; they bring their own handler and frame layout. */
#ifndef FAMILY_WIDL_SHIM_WINE_EXCEPTION_H
#define FAMILY_WIDL_SHIM_WINE_EXCEPTION_H

#include <windows.h>

#if !defined(__i386__)
#error "the stubs' exception frames are written for the i686 frame-based chain"
#endif

#define EH_UNWINDING EXCEPTION_UNWINDING
#define EH_EXIT_UNWIND EXCEPTION_EXIT_UNWIND
#define EH_NESTED_CALL EXCEPTION_NESTED_CALL

/* __builtin_setjmp's buffer: frame pointer, resume label, stack pointer. */
typedef struct { void *slot[5]; } __wine_jmp_buf;

/* A macro, not a function: both returns must come back to the stub's own
 * frame. The second argument is the frame that the stub pushes itself. */
#define __wine_setjmpex(buf, frame) __builtin_setjmp((buf)->slot)

static inline void __attribute__((noreturn)) __wine_longjmp(__wine_jmp_buf *buf, int value)
{
    (void)value; /* __builtin_setjmp always returns 1 the second time */
    __builtin_longjmp(buf->slot, 1);
}

static inline EXCEPTION_REGISTRATION_RECORD *__wine_get_frame(void)
{
    EXCEPTION_REGISTRATION_RECORD *head;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head));
    return head;
}

static inline void __wine_push_frame(EXCEPTION_REGISTRATION_RECORD *frame)
{
    frame->Next = __wine_get_frame();
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(frame) : "memory");
}

static inline void __wine_pop_frame(EXCEPTION_REGISTRATION_RECORD *frame)
{
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(frame->Next) : "memory");
}

/* Lets every frame registered after this one run its unwind pass (fs:[0]
 * then heads this frame again) and goes on at target, which jumps back. */
static inline void __attribute__((noreturn))
__wine_rtl_unwind(EXCEPTION_REGISTRATION_RECORD *frame, EXCEPTION_RECORD *record, void (*target)(void))
{
    RtlUnwind(frame, 0, record, 0);
    target();
    __builtin_unreachable();
}

#endif
