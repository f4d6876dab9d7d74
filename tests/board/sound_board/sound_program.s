| A small sound program for the sound board tests. The main board's command
| byte arrives by interrupt level 2: the handler reads the latch, echoes the
| byte to the reply port and flags its entry in a table in RAM. The main loop
| waits for each tick of FM timer A, then scans the table: command 1 plays
| an FM note (440 Hz on channel 1), command 2 a looped sample on MultiPCM 1
| (one 64-byte cycle, 697.5 Hz), command 3 releases both.

        .equ    fm, 0xd00000            | +1 address, +3 data of part I
        .equ    pcm1, 0xc40000          | +1 data, +3 slot, +5 register
        .equ    latch, 0xc20001
        .equ    table, 0xf00100         | 8 entries of 16 bytes, flag in bit 0 of byte 2
        .equ    ticks, 0xf00010

        .text
        .org    0
        .long   0x00f10000              | supervisor stack at the top of RAM
        .long   start
        .org    0x68
        .long   on_command              | level 2 autovector

        .org    0x400
start:
        lea     fm,%a1
        lea     timer_setup,%a2
        bsr     fm_writes
        move.w  #0x2000,%sr
main:
wait_tick:
        movea.l #0xd00001,%a0
        move.b  (%a0),%d0
        lsr.w   #1,%d0
        bcc.s   wait_tick
        move.b  #0x27,1(%a1)
        move.b  #0x15,3(%a1)            | clear timer A's flag, keep it running
        addq.l  #1,ticks
        lea     table,%a4
        moveq   #7,%d4
scan:
        btst    #0,2(%a4)
        beq.w   next_entry
        bclr    #0,2(%a4)
        move.l  %a4,%d1
        sub.l   #table,%d1
        lsr.l   #4,%d1
        bsr     command
next_entry:
        .word   0xd9fc                  | adda.l #16,%a4 (kept long)
        .long   16
        dbf     %d4,scan
        bra     main

command:
        cmp.b   #1,%d1
        bne.s   1f
        lea     fm_note,%a2
        bra     fm_writes
1:      cmp.b   #2,%d1
        bne.s   2f
        lea     pcm_loop,%a2
        bra     pcm_writes
2:      cmp.b   #3,%d1
        bne.s   3f
        lea     fm_release,%a2
        bsr     fm_writes
        lea     pcm_release,%a2
        bra     pcm_writes
3:      rts

| Pairs of register and value for part I of the FM chip, ended by 0.
fm_writes:
        move.b  (%a2)+,%d2
        beq.s   1f
        move.b  %d2,1(%a1)
        move.b  (%a2)+,3(%a1)
        bra.s   fm_writes
1:      rts

| Pairs of register and value for slot 0 of MultiPCM 1, ended by 0xff.
pcm_writes:
        lea     pcm1,%a3
1:      move.b  (%a2)+,%d2
        cmp.b   #0xff,%d2
        beq.s   2f
        move.b  #0,3(%a3)
        move.b  %d2,5(%a3)
        move.b  (%a2)+,1(%a3)
        bra.s   1b
2:      rts

on_command:
        movem.l %d0/%a0,-(%sp)
        moveq   #0,%d0
        move.b  latch,%d0
        move.b  %d0,latch               | echo to the main board
        and.w   #7,%d0
        lsl.w   #4,%d0
        lea     table,%a0
        bset    #0,2(%a0,%d0.w)
        movem.l (%sp)+,%d0/%a0
        rte

timer_setup:                            | timer A every 56 samples (about 1 ms)
        .byte   0x24,0xf2, 0x25,0x00, 0x27,0x15, 0
fm_note:                                | one sine carrier (S4), algorithm 7
        .byte   0x22,0x00, 0x2b,0x00, 0x28,0x00
        .byte   0x30,0x01, 0x34,0x01, 0x38,0x01, 0x3c,0x01
        .byte   0x40,0x7f, 0x44,0x7f, 0x48,0x7f, 0x4c,0x00
        .byte   0x50,0x1f, 0x54,0x1f, 0x58,0x1f, 0x5c,0x1f
        .byte   0x60,0x00, 0x64,0x00, 0x68,0x00, 0x6c,0x00
        .byte   0x70,0x00, 0x74,0x00, 0x78,0x00, 0x7c,0x00
        .byte   0x80,0x0f, 0x84,0x0f, 0x88,0x0f, 0x8c,0x0f
        .byte   0xb0,0x07, 0xb4,0xc0, 0xa4,0x24, 0xa0,0x0e
        .byte   0x28,0xf0, 0
fm_release:
        .byte   0x28,0x00, 0
pcm_loop:                               | sample 0, centre, octave 0, level 0, key on
        .byte   0,0x00, 1,0x00, 2,0x00, 3,0x10, 5,0x01, 4,0x80, 0xff
pcm_release:
        .byte   4,0x00, 0xff
        .even
