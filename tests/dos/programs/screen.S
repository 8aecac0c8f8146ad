// SCREEN.COM: writes the text screen to a file, for the DOS tests to read.
//   SCREEN name      the 80 x 25 text screen (B800:0000, page 0), one line of 80 characters and
//                    CR LF per row
//   SCREEN /R name   the whole text screen as the BIOS describes it: a header of the video mode
//                    (0040:0049), the columns (0040:004A, a word) and the rows (0040:0084 + 1; 25
//                    where the BIOS keeps no row count there, as a CGA's does not), then rows x
//                    columns pairs of character and attribute from B800:0000
// Exit status 0, or 1 when the option is unknown or the file cannot be written. 8086 code only, so
// that it shows the screen a program leaves on any PC.

        .code16
#include "dos_tool.inc"
        .section .start, "ax"
        .globl  _start
_start:
        cld
        // The file name: the command tail after its leading blanks and the option, made ASCIIZ.
        command_tail 0
        cmpb    $'/', (%si)
        jne     2f
        mov     1(%si), %al
        or      $0x20, %al          // either case
        cmp     $'r', %al
        jne     failed
        movb    $1, raw
        add     $2, %si
        skip_blanks
2:      mov     $0x3C00, %ax        // create
        xor     %cx, %cx
        mov     %si, %dx
        int     $0x21
        jc      failed
        mov     %ax, %bx            // the handle, from here on
        cmpb    $0, raw
        jne     raw_dump

        xor     %si, %si            // offset of the row in the text screen
        mov     $25, %bp
row:
        push    %ds
        mov     $0xB800, %ax
        mov     %ax, %ds
        mov     $line, %di
        mov     $80, %cx
3:      lodsw                       // character and attribute; keep the character
        stosb
        loop    3b
        pop     %ds
        mov     $0x4000, %ax        // write the line and its CR LF
        mov     $82, %cx
        mov     $line, %dx
        int     $0x21
        jc      failed
        dec     %bp
        jnz     row

close:
        mov     $0x3E00, %ax        // close
        int     $0x21
        jc      failed
        exit    0
failed:
        exit    1

raw_dump:
        push    %es
        mov     $0x40, %ax          // the BIOS data area
        mov     %ax, %es
        mov     %es:0x49, %al
        mov     %al, header
        mov     %es:0x4A, %ax
        mov     %ax, header+1
        mov     %es:0x84, %cl
        pop     %es
        inc     %cl
        cmp     $1, %cl
        jne     4f
        mov     $25, %cl
4:      mov     %cl, header+3
        mov     $0x4000, %ax
        mov     $4, %cx
        mov     $header, %dx
        int     $0x21
        jc      failed
        mov     header+3, %al       // rows x columns x 2 bytes, at most the 32 KiB of B800h
        xor     %ah, %ah
        mulw    header+1
        jc      whole_window
        cmp     $0x4000, %ax
        jbe     5f
whole_window:
        mov     $0x4000, %ax
5:      shl     %ax
        mov     %ax, %cx
        push    %ds
        mov     $0xB800, %ax
        mov     %ax, %ds
        xor     %dx, %dx
        mov     $0x4000, %ax
        int     $0x21
        pop     %ds
        jc      failed
        jmp     close

raw:    .byte   0
header: .byte   0, 0, 0, 0          // mode, columns (a word), rows
line:   .fill   80, 1, ' '
        .byte   13, 10

        .section .note.GNU-stack, "", @progbits
