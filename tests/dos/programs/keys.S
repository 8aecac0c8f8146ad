// KEYS.COM: puts keys into the BIOS keyboard buffer (int 16h AH=05h), for scripted runs.
//   KEYS text    every character of `text` is one key press; "~" stands for Enter, "^" for
//                Backspace and "!" for Ctrl-Break. Ctrl-Break is delivered later, the way the
//                BIOS keyboard handler delivers it (int 1Bh, then a 0000h key in the buffer):
//                KEYS stays resident and fires it once, the first time a program that has taken
//                int 1Bh over asks for a key while the buffer is empty.
// Exit status 0.

        .code16
#include "dos_tool.inc"
        .section .start, "ax"
        .globl  _start
_start:
        jmp     main

// ---- The resident part: the int 16h hook that delivers Ctrl-Break ----------------------------

old_int16:      .word 0, 0          // offset, segment
start_int1b:    .word 0, 0          // the Ctrl-Break vector when KEYS ran
fired:          .byte 0

int16_hook:
        cmpb    $0, %cs:fired
        jne     chain
        key_request check, chain
check:
        key_buffer_empty
        jne     chain               // keys are waiting: Ctrl-Break comes at the next wait
        vector_unchanged 0x1B, start_int1b
        je      chain               // no program has taken Ctrl-Break over yet
        movb    $1, %cs:fired
        int     $0x1B               // what the keyboard handler does on Ctrl-Break ...
        push    %ax
        push    %cx
        mov     $0x0500, %ax        // ... and the empty key it leaves in the buffer
        xor     %cx, %cx
        pushf
        lcall   *%cs:old_int16
        pop     %cx
        pop     %ax
chain:
        ljmp    *%cs:old_int16

resident_end:

// ---- The transient part ----------------------------------------------------------------------

// BIOS scan codes of the letters a to z.
letter_scan:
        .byte   0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32
        .byte   0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C

want_break:     .byte 0

main:
        cld
        command_tail 13             // SI to DI: the keys
next_key:
        cmp     %di, %si
        jae     keys_done
        lodsb
        cmp     $'!', %al
        jne     1f
        movb    $1, want_break
        jmp     next_key
1:      mov     $0x1C0D, %cx        // Enter
        cmp     $'~', %al
        je      stuff
        mov     $0x0E08, %cx        // Backspace
        cmp     $'^', %al
        je      stuff
        mov     %al, %cl
        xor     %ch, %ch
        cmp     $'a', %al
        jb      stuff
        cmp     $'z', %al
        ja      stuff
        movzbw  %al, %bx
        mov     letter_scan-'a'(%bx), %ch
stuff:
        mov     $0x05, %ah
        int     $0x16
        jmp     next_key

keys_done:
        cmpb    $0, want_break
        jne     go_resident
        exit    0

go_resident:
        save_vector 0x1B, start_int1b
        hook_vector 0x16, old_int16, int16_hook    // the BIOS keyboard service we chain to
        stay_resident resident_end

        .section .note.GNU-stack, "", @progbits
