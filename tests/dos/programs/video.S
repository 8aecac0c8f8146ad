// VIDEO.COM: prepares the text screen for the program that runs after it.
//   VIDEO mode [P] [attribute] [B]
//     mode       two hexadecimal digits: int 10h AH=00h with AL=mode; bit 7 (80h) keeps video
//                memory, so 83h is mode 03h on the screen as it was;
//     P          display page 1 from here on (int 10h AH=05h), page 0 left as the mode set it;
//     attribute  two hexadecimal digits: every cell of the page on display becomes a blank in
//                that attribute (int 10h AH=06h over the whole screen), its cursor goes to the
//                top-left;
//     B          Ctrl-Break while the next program returns to text: VIDEO stays resident and, the
//                first time a program that has taken int 1Bh over sets a text mode, lets the mode
//                set happen and then does what the BIOS keyboard handler does on Ctrl-Break (int
//                1Bh, then a 0000h key in the buffer).
// Then it prints "attribute NN": the attribute of the cell at the cursor as the BIOS reports it
// (int 10h AH=08h), which is what a program starting now takes for the console's colours.
// Exit status 0, or 1 when the command line cannot be read.

        .code16
#include "dos_tool.inc"
        .section .start, "ax"
        .globl  _start
_start:
        jmp     main

// ---- The resident part: the int 10h hook that delivers Ctrl-Break -------------------------

old_int10:      .word 0, 0          // offset, segment
start_int1b:    .word 0, 0          // the Ctrl-Break vector when VIDEO ran
armed:          .byte 0

int10_hook:
        cmpb    $0, %cs:armed
        je      chain
        test    %ah, %ah            // AH=00h: set mode
        jnz     chain
        push    %ax
        and     $0x7F, %al
        cmp     $0x03, %al          // modes 00h-03h and 07h are text
        jbe     1f
        cmp     $0x07, %al
        jne     not_yet
1:      pop     %ax
        vector_unchanged 0x1B, start_int1b
        je      chain               // no program has taken Ctrl-Break over yet
        movb    $0, %cs:armed
        pushf                       // the mode set itself
        lcall   *%cs:old_int10
        int     $0x1B               // then the keyboard handler's Ctrl-Break ...
        push    %ax
        push    %cx
        mov     $0x0500, %ax        // ... and the empty key it leaves in the buffer
        xor     %cx, %cx
        int     $0x16
        pop     %cx
        pop     %ax
        iret
not_yet:
        pop     %ax
chain:
        ljmp    *%cs:old_int10

resident_end:

// ---- The transient part -------------------------------------------------------------------

main:
        cld
        command_tail 13
        call    hex_byte
        jc      bad
        xor     %ah, %ah            // set the mode
        int     $0x10

        skip_blanks
        mov     (%si), %al
        and     $0xDF, %al          // upper case
        cmp     $'P', %al
        jne     3f
        inc     %si
        mov     $0x0501, %ax        // display page 1
        int     $0x10

3:      call    hex_byte
        jc      1f
        mov     %al, %bh            // fill the screen: scroll the whole of it away
        push    %ds
        mov     $0x40, %ax
        mov     %ax, %ds
        mov     0x4A, %dl           // columns, 0040:004Ah
        dec     %dl
        mov     0x84, %dh           // rows - 1, 0040:0084h
        pop     %ds
        test    %dh, %dh            // BIOSes that do not keep the row count: 25 rows
        jnz     2f
        mov     $24, %dh
2:      xor     %cx, %cx
        mov     $0x0600, %ax
        push    %si
        push    %bp
        int     $0x10
        pop     %bp
        pop     %si
        mov     $0x0F00, %ax        // BH = the page on display
        push    %bp
        int     $0x10
        pop     %bp
        mov     $0x0200, %ax        // its cursor to the top-left
        xor     %dx, %dx
        int     $0x10

1:      call    report_attribute
        skip_blanks
        lodsb
        and     $0xDF, %al          // upper case
        cmp     $'B', %al
        je      go_resident
        exit    0
bad:
        exit    1

go_resident:
        save_vector 0x1B, start_int1b
        movb    $1, armed
        hook_vector 0x10, old_int10, int10_hook    // the video service we chain to
        stay_resident resident_end

// Prints "attribute NN" for the cell at the cursor of the page on display.
report_attribute:
        push    %si
        push    %bp
        mov     $0x0F00, %ax        // BH = the page on display
        int     $0x10
        mov     $0x0800, %ax        // AH = the attribute at its cursor
        int     $0x10
        pop     %bp
        mov     %ah, %al
        mov     $attribute_digits, %di
        shr     $4, %al
        store_hex_digit
        mov     %ah, %al
        store_hex_digit
        mov     $0x4000, %ax
        mov     $1, %bx
        mov     $attribute_end - attribute_text, %cx
        mov     $attribute_text, %dx
        int     $0x21
        pop     %si
        ret

attribute_text:   .ascii "attribute "
attribute_digits: .ascii "00\r\n"
attribute_end:

// AL = the two hexadecimal digits at SI (after blanks), SI past them; carry set when there are
// not two.
hex_byte:
        skip_blanks
        call    hex_digit
        jc      1f
        mov     %al, %ah
        call    hex_digit
        jc      1f
        shl     $4, %ah
        or      %ah, %al
1:      ret

// AL = the value of the hexadecimal digit at SI, SI past it; carry set, SI kept, when it is none.
hex_digit:
        mov     (%si), %al
        sub     $'0', %al
        cmp     $9, %al
        jbe     1f
        mov     (%si), %al
        and     $0xDF, %al          // upper case
        sub     $'A', %al
        cmp     $5, %al
        ja      2f
        add     $10, %al
1:      inc     %si
        clc
        ret
2:      stc
        ret

        .section .note.GNU-stack, "", @progbits
