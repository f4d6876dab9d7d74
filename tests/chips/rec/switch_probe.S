// Test probes around the coroutine switch: known values in every
// callee-saved register across a switch, and the stack pointer a fresh
// frame's entry function starts with.

        .intel_syntax noprefix
#include "chips/rec/callee_saved.inc"
        .text

// void rec_probe_switch(void** save, void* const* load,
//                       const uint64_t in[6], uint64_t out[6])
// Loads RBX, RBP, R12-R15 from in, switches, and stores what they hold once
// the switch comes back.
        .globl  rec_probe_switch
        .type   rec_probe_switch, @function
rec_probe_switch:
        callee_saved_push
        push    rcx
        sub     rsp, 8
        mov     rbx, [rdx]
        mov     rbp, [rdx + 8]
        mov     r12, [rdx + 16]
        mov     r13, [rdx + 24]
        mov     r14, [rdx + 32]
        mov     r15, [rdx + 40]
        call    rec_switch_context
        add     rsp, 8
        pop     rcx
        mov     [rcx], rbx
        mov     [rcx + 8], rbp
        mov     [rcx + 16], r12
        mov     [rcx + 24], r13
        mov     [rcx + 32], r14
        mov     [rcx + 40], r15
        callee_saved_pop
        ret
        .size   rec_probe_switch, . - rec_probe_switch

// An entry function for make_context: keeps its stack pointer at entry in
// rec_probe_entry_rsp and goes on in rec_probe_entry_body(argument).
        .globl  rec_probe_entry
        .type   rec_probe_entry, @function
rec_probe_entry:
        mov     [rip + rec_probe_entry_rsp], rsp
        jmp     rec_probe_entry_body
        .size   rec_probe_entry, . - rec_probe_entry

// void rec_probe_clobber(void)
// Overwrites every callee-saved register with garbage without restoring it;
// only the caller's switch that follows puts the host's values back.
        .globl  rec_probe_clobber_and_switch
        .type   rec_probe_clobber_and_switch, @function
// void rec_probe_clobber_and_switch(void** save, void* const* load)
rec_probe_clobber_and_switch:
        callee_saved_push
        sub     rsp, 8
        mov     rbx, 0x1111
        mov     rbp, 0x2222
        mov     r12, 0x3333
        mov     r13, 0x4444
        mov     r14, 0x5555
        mov     r15, 0x6666
        call    rec_switch_context
        add     rsp, 8
        callee_saved_pop
        ret
        .size   rec_probe_clobber_and_switch, . - rec_probe_clobber_and_switch

        .section .note.GNU-stack, "", @progbits
