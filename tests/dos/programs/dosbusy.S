// DOSBUSY.COM: a DOS call that keeps DOS busy for a while without idling, as a slow disk write
// on a real PC does, so that a test can see a resident program wait for DOS to be free.
//   DOSBUSY n   stays resident; every write of one byte to a file (int 21h AH=40h, CX=1, a handle
//               above 4) first waits n timer ticks with interrupts enabled and InDOS raised by
//               one, then goes on to DOS's own write. Exit status 0, 1 without a number.

        .code16
#include "dos_tool.inc"
        .section .start, "ax"
        .globl  _start
_start:
        jmp     main

old_int21:      .word 0, 0          // offset, segment
indos:          .word 0, 0          // DOS's InDOS flag, offset and segment
busy_ticks:     .word 0

int21_hook:
        cmp     $0x40, %ah
        jne     chain
        cmp     $1, %cx
        jne     chain
        cmp     $4, %bx
        jbe     chain
        push    %ax
        push    %bx
        push    %dx
        push    %ds
        lds     %cs:indos, %bx
        incb    (%bx)
        sti
        push    $0x40
        pop     %ds
        mov     0x6C, %ax           // the BIOS's tick count
1:      mov     0x6C, %dx
        sub     %ax, %dx
        cmp     %cs:busy_ticks, %dx
        jb      1b
        lds     %cs:indos, %bx
        decb    (%bx)
        pop     %ds
        pop     %dx
        pop     %bx
        pop     %ax
chain:
        ljmp    *%cs:old_int21

resident_end:

main:
        cld
        command_tail 13
        xor     %dx, %dx            // the number
        xor     %cx, %cx            // its digits
1:      lodsb
        sub     $'0', %al
        cmp     $9, %al
        ja      2f
        movzbw  %al, %ax
        imul    $10, %dx, %dx
        add     %ax, %dx
        inc     %cx
        jmp     1b
2:      jcxz    bad
        mov     %dx, busy_ticks
        push    %es
        mov     $0x34, %ah
        int     $0x21
        mov     %bx, indos
        mov     %es, indos+2
        pop     %es
        hook_vector 0x21, old_int21, int21_hook
        stay_resident resident_end
bad:
        exit    1

        .section .note.GNU-stack, "", @progbits
