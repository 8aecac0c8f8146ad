// SCREEN.COM: writes the 80 x 25 text screen (B800:0000, page 0) to a file, one line of 80
// characters and CR LF per row, for the DOSBox tests to read.
//   SCREEN name

        .code16
        .section .start, "ax"
        .globl  _start
_start:
        cld
        // The file name: the command tail after its leading blanks, made ASCIIZ.
        mov     $0x81, %si
        movzbw  0x80, %bx
        movb    $0, 0x81(%bx)
1:      cmpb    $' ', (%si)
        jne     2f
        inc     %si
        jmp     1b
2:      mov     $0x3C00, %ax        // create
        xor     %cx, %cx
        mov     %si, %dx
        int     $0x21
        jc      failed
        mov     %ax, %bx            // the handle, from here on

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

        mov     $0x3E00, %ax        // close
        int     $0x21
        jc      failed
        mov     $0x4C00, %ax
        int     $0x21
failed:
        mov     $0x4C01, %ax
        int     $0x21

line:   .fill   80, 1, ' '
        .byte   13, 10

        .section .note.GNU-stack, "", @progbits
