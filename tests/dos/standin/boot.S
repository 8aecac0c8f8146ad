// The boot sector of the stand-in DOS's floppy: loads the stand-in and its configuration
// (LOAD_SECTORS sectors from KERNEL_LBA) to KERNEL_SEGMENT:0000h and jumps there with the boot
// drive in DL. Linked at offset 0 and run at 07C0h:0000h.
#include "tests/dos/standin/layout.h"

        .code16
        .section .start, "ax"
        .globl  _start
_start:
        ljmp    $0x07C0, $1f            // CS = 07C0h, so that offsets start at 0
1:      cli
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %ss
        mov     $0x0400, %sp            // below us: 07C0h:0400h is 8000h, free at boot
        sti
        cld
        mov     %dl, boot_drive
        mov     $KERNEL_SEGMENT, %ax
        mov     %ax, %es
        xor     %bx, %bx
        mov     $KERNEL_LBA, %ax
        mov     $LOAD_SECTORS, %cx
        call    read_sectors
        jc      failed
        mov     boot_drive, %dl
        ljmp    $KERNEL_SEGMENT, $0
failed:
        mov     $'!', %al               // tell the rig, which sees no boot frame
        out     %al, $DEBUG_PORT
2:      hlt
        jmp     2b

#include "tests/dos/standin/floppy.inc"

boot_drive:
        .byte   0

        .org    510
        .word   0xAA55

        .section .note.GNU-stack, "", @progbits
