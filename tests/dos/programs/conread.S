// CONREAD.COM: DOS's console read as a real DOS does it, for the DOSBoxes. A real DOS waits for
// the key of int 21h AH=01h or 08h with InDOS set and calls int 28h (DOS is idle) while none is
// there; DOSBox 0.74 keeps InDOS 0 and never calls int 28h, DOSBox-X calls it with InDOS 0.
//   CONREAD   stays resident. At int 21h AH=01h or 08h it first asks int 16h once whether a key
//             is there (so that an announcer of waits for a key, like KEYWAIT.COM, sees this
//             wait with InDOS 0), then, while none is, adds one to InDOS and calls int 28h
//             between checks; InDOS goes back before the call goes on to DOS's own read, which
//             finds the key in the buffer. Exit status 0.

        .code16
#include "dos_tool.inc"
        .section .start, "ax"
        .globl  _start
_start:
        jmp     main

// ---- The resident part: the int 21h hook -------------------------------------------------------

old_int21:      .word 0, 0          // offset, segment
indos:          .word 0, 0          // DOS's InDOS flag, offset and segment

int21_hook:
        cmp     $0x01, %ah
        je      1f
        cmp     $0x08, %ah
        jne     chain
1:      push    %ax
        push    %bx
        push    %ds
        sti                         // the keyboard and the timer go on while we wait
        mov     $0x01, %ah
        int     $0x16
        jnz     3f                  // a key is there: DOS reads it at once
        lds     %cs:indos, %bx
        incb    (%bx)
2:      int     $0x28
        mov     $0x01, %ah
        int     $0x16
        jz      2b
        lds     %cs:indos, %bx
        decb    (%bx)
3:      pop     %ds
        pop     %bx
        pop     %ax
chain:
        ljmp    *%cs:old_int21

resident_end:

// ---- The transient part ----------------------------------------------------------------------

main:
        push    %es
        mov     $0x34, %ah          // where InDOS is
        int     $0x21
        mov     %bx, indos
        mov     %es, indos+2
        pop     %es
        hook_vector 0x21, old_int21, int21_hook
        stay_resident resident_end

        .section .note.GNU-stack, "", @progbits
