// REGS.COM: tells whether a file creation that fails on a disk error leaves the caller's
// registers alone, as DOS does, for the tests of the tools that play DOS's part (DISKERR).
//   REGS name   takes the critical-error vector (int 24h) over with a handler that answers
//               "fail", creates the file `name` (int 21h AH=3Ch) with known values in BX, CX,
//               DX, SI, DI and BP, closes the file if the creation went through and puts the
//               vector back.
// Exit status 0 when all six registers came back as they went in, 1 when any did not.

        .code16
#include "dos_tool.inc"
        .section .start, "ax"
        .globl  _start
_start:
        cld
        command_tail 0              // the name, made ASCIIZ
        mov     %si, name
        hook_vector 0x24, old_int24, fail_handler

        mov     $0x3C00, %ax
        mov     $0x1111, %bx        // BX, SI, DI and BP: values no call returns by chance
        xor     %cx, %cx            // a normal file
        mov     name, %dx
        mov     $0x2222, %si
        mov     $0x3333, %di
        mov     $0x4444, %bp
        int     $0x21
        pushf                       // the carry: whether the file was created
        cmp     $0x1111, %bx
        jne     1f
        test    %cx, %cx
        jne     1f
        cmp     name, %dx
        jne     1f
        cmp     $0x2222, %si
        jne     1f
        cmp     $0x3333, %di
        jne     1f
        cmp     $0x4444, %bp
        jne     1f
        movb    $0, status
1:      popf
        jc      2f
        mov     %ax, %bx            // the handle
        mov     $0x3E00, %ax
        int     $0x21

2:      restore_vector 0x24, old_int24
        mov     status, %al
        mov     $0x4C, %ah
        int     $0x21

// The critical-error handler: "fail" (AL=3), whatever the error.
fail_handler:
        mov     $3, %al
        iret

old_int24:      .word 0, 0          // offset, segment
name:           .word 0
status:         .byte 1

        .section .note.GNU-stack, "", @progbits
