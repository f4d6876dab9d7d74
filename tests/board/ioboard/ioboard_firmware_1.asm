VARIANT: equ 1
  include "ioboard_firmware.asm"
