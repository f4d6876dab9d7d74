// The coroutine switch, System V AMD64 convention: RBX, RBP and R12 to R15
// are callee-saved, and so are MXCSR's control bits and the x87 control
// word. A suspended context is a stack pointer; from it upwards lie the two
// control words (MXCSR at +0, x87 control word at +4), R15, R14, R13, R12,
// RBX, RBP and the return address (64 bytes).

        .intel_syntax noprefix
#include "chips/rec/callee_saved.inc"
        .text

// void rec_switch_context(void** save, void* const* load)
        .globl  rec_switch_context
        .type   rec_switch_context, @function
        .p2align 4
rec_switch_context:
        .cfi_startproc
        callee_saved_push
        sub     rsp, 8
        stmxcsr [rsp]
        fnstcw  [rsp + 4]
        mov     [rdi], rsp
        mov     rsp, [rsi]
        ldmxcsr [rsp]
        fldcw   [rsp + 4]
        add     rsp, 8
        callee_saved_pop
        ret
        .cfi_endproc
        .size   rec_switch_context, . - rec_switch_context

// The first return of a fresh frame lands here with RSP at the 16-byte
// aligned top of the stack; the call leaves the entry the alignment every
// function expects (RSP + 8 a multiple of 16).
        .globl  rec_context_start
        .type   rec_context_start, @function
        .p2align 4
rec_context_start:
        .cfi_startproc
        .cfi_undefined rip
        mov     rdi, r13
        call    r12
        ud2
        .cfi_endproc
        .size   rec_context_start, . - rec_context_start

        .section .note.GNU-stack, "", @progbits
