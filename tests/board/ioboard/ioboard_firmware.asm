; A small I/O board firmware for the tests, for either variant (VARIANT is 1
; or 2, set by the file that includes this one). It serves the cabinet's
; inputs to the main CPU through the register file, laid out as the main
; board's built-in input substitute shows them:
;   bytes 0-7    analog channels 0-7
;   bytes 8-10   button bytes 0-2
;   byte 15      the output byte the main CPU asks for
;   byte 32      a command from the main CPU, cleared when done:
;                2 reads EEPROM word (byte 36) into bytes 34 (high), 35 (low),
;                3 writes bytes 34 and 35 into EEPROM word (byte 36)
;   byte 33      0x40 once the firmware runs
;   byte 64      (second variant) the count of timer interrupts, low byte

REG:        equ 0x8000
DATA_REG:   equ REG + 10
CMD_REG:    equ REG + 9
MAIL_REG:   equ REG + 12
DIR_REG:    equ REG + 8

  if VARIANT == 1
BUTTONS:    equ REG + 1
OUTPUT_REG: equ REG + 5
EE_REG:     equ REG + 0
EE_CS:      equ 0x40
EE_CLK:     equ 0x80
EE_DI:      equ 0x20
DO_ADDR:    equ REG + 6
DO_MASK:    equ 0x80
DIRECTION:  equ 0x4e        ; registers 1, 2, 3 and 6 are inputs
ADC:        equ 0xc000
BANK_REG:   equ REG + 0
BANK_BIT:   equ 0x01
STACK:      equ 0x6000
RAM:        equ 0x4000
  else
BUTTONS:    equ REG + 0
OUTPUT_REG: equ REG + 3
EE_REG:     equ REG + 5
EE_CS:      equ 0x10
EE_CLK:     equ 0x20
EE_DI:      equ 0x40
DO_ADDR:    equ 0x8040
DO_MASK:    equ 0x40
DIRECTION:  equ 0x07        ; registers 0, 1 and 2 are inputs
ADC:        equ 0x8200
BANK_REG:   equ REG + 6
BANK_BIT:   equ 0x40
STACK:      equ 0x0000
RAM:        equ 0xe000
  endif

TICKS:      equ RAM         ; timer interrupts counted here
VECTOR:     equ 0x40        ; interrupt vector base of timer channel 0

  org 0
  jp boot

  ds VECTOR - $, 0xff
  defw tick

boot:
  di
  ld sp, STACK
  ld a, DIRECTION
  ld (DIR_REG), a
  xor a
  ld (TICKS), a
  if VARIANT == 2
  im 2
  ld a, 0             ; the vector table's page
  ld i, a
  ld a, VECTOR
  out (0x10), a       ; channel 0's vector base
  ld a, 0x87          ; interrupt, prescaler 16, count follows
  out (0x10), a
  xor a               ; count 256: every 4096 T-states
  out (0x10), a
  ei
  endif
  ld a, 0x40
  ld hl, 33
  call rf_write
  call ee_ewen

main:
  ld b, 0
analog_loop:
  call read_analog
  ld (DATA_REG), a
  ld a, b
  or 0x70             ; store at byte B
  ld (CMD_REG), a
  inc b
  ld a, b
  cp 8
  jr nz, analog_loop

  ld a, (BUTTONS)
  ld hl, 8
  call rf_write
  ld a, (BUTTONS + 1)
  ld hl, 9
  call rf_write
  ld a, (BUTTONS + 2)
  ld hl, 10
  call rf_write

  ld hl, 15
  call rf_read
  ld (OUTPUT_REG), a

  ld a, (TICKS)
  ld hl, 64
  call rf_write

  ld hl, 32
  call rf_read
  cp 2
  jr z, command_read
  cp 3
  jr z, command_write
  jr main

command_read:
  ld hl, 36
  call rf_read
  call ee_read
  ld a, d
  ld hl, 34
  call rf_write
  ld a, e
  ld hl, 35
  call rf_write
  jr command_done

command_write:
  ld hl, 34
  call rf_read
  ld d, a
  ld hl, 35
  call rf_read
  ld e, a
  ld hl, 36
  call rf_read
  call ee_write
command_done:
  xor a
  ld hl, 32
  call rf_write
  jp main

; The timer interrupt: counts.
tick:
  push af
  ld a, (TICKS)
  inc a
  ld (TICKS), a
  pop af
  ei
  reti

; Register-file byte HL = A. Keeps BC and DE.
rf_write:
  push af
  call rf_address
  pop af
  ld (DATA_REG), a
  ld a, 7
  ld (CMD_REG), a
  ret

; A = register-file byte HL. Keeps BC and DE.
rf_read:
  call rf_address
  ld a, (MAIL_REG)
  ret

rf_address:
  ld a, l
  ld (DATA_REG), a
  xor a
  ld (CMD_REG), a
  ld a, h
  ld (DATA_REG), a
  ld a, 1
  ld (CMD_REG), a
  ret

; A = analog channel B (0-7). Keeps B.
read_analog:
  ld a, b
  and 4
  jr z, bank_chosen
  ld a, BANK_BIT
bank_chosen:
  ld (BANK_REG), a
  ld a, b
  and 3
  ld l, a
  ld h, ADC / 256
  ld (hl), a          ; select the channel
  ld c, 8
analog_bit:
  ld a, (hl)
  rra                 ; the bit into carry
  rl d
  dec c
  jr nz, analog_bit
  xor a
  ld (BANK_REG), a
  ld a, d
  ret

; The EEPROM: commands are a start bit, two opcode bits and six address bits.
ee_select:
  ld a, EE_CS
  ld (EE_REG), a
  ret

ee_deselect:
  xor a
  ld (EE_REG), a
  ret

; Sends the B top bits of DE, most significant first.
ee_send:
  sla e
  rl d
  ld a, EE_CS
  jr nc, ee_send_clock
  or EE_DI
ee_send_clock:
  ld (EE_REG), a
  or EE_CLK
  ld (EE_REG), a
  djnz ee_send
  ret

; Clocks 16 bits out into DE.
ee_receive:
  ld b, 16
ee_receive_bit:
  ld a, EE_CS
  ld (EE_REG), a
  or EE_CLK
  ld (EE_REG), a
  ld a, (DO_ADDR)
  and DO_MASK
  add a, 0xff         ; carry = DO
  rl e
  rl d
  djnz ee_receive_bit
  ret

; Waits until a write has been programmed.
ee_wait:
  call ee_select
ee_wait_poll:
  ld a, (DO_ADDR)
  and DO_MASK
  jr z, ee_wait_poll
  jr ee_deselect

ee_ewen:
  call ee_select
  ld de, 0x130 << 7   ; 1 00 11xxxx
  ld b, 9
  call ee_send
  jr ee_deselect

; DE = EEPROM word A. Keeps nothing else.
ee_read:
  and 0x3f
  or 0x80
  ld d, a             ; 10aaaaaa
  ld e, 0
  scf                 ; the start bit in front: 1 10 aaaaaa
  rr d
  rr e
  call ee_select
  ld b, 9
  call ee_send
  call ee_receive
  jr ee_deselect

; EEPROM word A = DE.
ee_write:
  push de
  and 0x3f
  or 0x40
  ld d, a             ; 01aaaaaa
  ld e, 0
  scf                 ; the start bit in front: 1 01 aaaaaa
  rr d
  rr e
  call ee_select
  ld b, 9
  call ee_send
  pop de
  ld b, 16
  call ee_send
  call ee_deselect
  jr ee_wait
