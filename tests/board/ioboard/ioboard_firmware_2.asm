VARIANT: equ 2
  include "ioboard_firmware.asm"
