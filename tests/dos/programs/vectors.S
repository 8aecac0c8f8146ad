// VECTORS.COM: prints the interrupt vectors a program takes over (1Bh Ctrl-Break, 23h Ctrl-C,
// 24h critical error) on standard output, "1B=SSSS:OOOO" per line, so that a test can see that
// they are put back. Exit status 0.

        .code16
#include "dos_tool.inc"
        .section .start, "ax"
        .globl  _start
_start:
        cld
        mov     $numbers, %si
next:
        lodsb
        or      %al, %al
        jz      done
        push    %si
        mov     %al, %dl            // the vector number, kept for int 21h AH=35h
        mov     $text, %di
        call    hex_byte
        mov     %dl, %al
        mov     $0x35, %ah
        push    %es
        int     $0x21               // ES:BX = the handler
        mov     %es, %ax
        pop     %es
        mov     $text+3, %di
        call    hex_word
        mov     %bx, %ax
        mov     $text+8, %di
        call    hex_word
        mov     $0x4000, %ax
        mov     $1, %bx
        mov     $text_end-text, %cx
        mov     $text, %dx
        int     $0x21
        pop     %si
        jmp     next
done:
        exit    0

// hex_word (AX) and hex_byte (AL) as hexadecimal digits at DI, DI past them.
        hex_word_routines

numbers: .byte  0x1B, 0x23, 0x24, 0
text:    .ascii "00=0000:0000\r\n"
text_end:

        .section .note.GNU-stack, "", @progbits
