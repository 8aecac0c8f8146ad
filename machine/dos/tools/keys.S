// KEYS.COM: puts keys into the BIOS keyboard buffer (int 16h AH=05h), for scripted runs.
//   KEYS text    every character of `text` is one key press; "~" stands for Enter, "^" for
//                Backspace and "!" for Ctrl-Break. Ctrl-Break is delivered later, the way the BIOS keyboard handler
//                delivers it (int 1Bh, then a 0000h key in the buffer): KEYS stays resident and
//                fires it once, the first time a program that has taken int 1Bh over asks for a
//                key while the buffer is empty.

        .code16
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
        cmp     $0x01, %ah          // key waiting?
        je      check
        cmp     $0x11, %ah
        je      check
        test    $0xEF, %ah          // 00h or 10h: read a key
        jnz     chain
check:
        push    %ds
        push    %ax
        xor     %ax, %ax
        mov     %ax, %ds
        mov     0x41A, %ax          // BIOS keyboard buffer head, 0040:001Ah
        cmp     0x41C, %ax          // ... and tail: equal when the buffer is empty
        jne     not_yet
        mov     0x6C, %ax           // the int 1Bh vector, 0000:006Ch
        cmp     %cs:start_int1b, %ax
        jne     deliver
        mov     0x6E, %ax
        cmp     %cs:start_int1b+2, %ax
        je      not_yet
deliver:
        movb    $1, %cs:fired
        pop     %ax
        pop     %ds
        int     $0x1B               // what the keyboard handler does on Ctrl-Break ...
        push    %ax
        push    %cx
        mov     $0x0500, %ax        // ... and the empty key it leaves in the buffer
        xor     %cx, %cx
        pushf
        lcall   *%cs:old_int16
        pop     %cx
        pop     %ax
        jmp     chain
not_yet:
        pop     %ax
        pop     %ds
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
        mov     $0x81, %si          // the command tail
        mov     %si, %di
        movzbw  0x80, %ax
        add     %ax, %di            // its end
skip_blanks:
        cmp     %di, %si
        jae     keys_done
        cmpb    $' ', (%si)
        jne     next_key
        inc     %si
        jmp     skip_blanks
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
        mov     $0x4C00, %ax
        int     $0x21

go_resident:
        mov     $0x3516, %ax        // the BIOS keyboard service we chain to
        int     $0x21
        mov     %bx, old_int16
        mov     %es, old_int16+2
        mov     $0x351B, %ax
        int     $0x21
        mov     %bx, start_int1b
        mov     %es, start_int1b+2
        push    %ds
        pop     %es
        mov     $0x2516, %ax
        mov     $int16_hook, %dx
        int     $0x21
        mov     $resident_end, %dx  // keep the PSP and the resident part, in paragraphs
        add     $15, %dx
        shr     $4, %dx
        mov     $0x3100, %ax
        int     $0x21

        .section .note.GNU-stack, "", @progbits
