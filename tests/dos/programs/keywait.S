// KEYWAIT.COM: announces each wait for a key, so that a test rig can type one key at each wait
// on the emulated keyboard.
//   KEYWAIT name   stays resident; the first time a program asks int 16h for a key (read or
//                  check, AH=00h, 01h, 10h or 11h) while the BIOS keyboard buffer is empty, it
//                  creates the empty file name.001; after that key has been read, the next such
//                  call creates name.002, and so on up to name.999. Exit status 0, or 1 (and
//                  nothing stays) when the name is missing or longer than 75 characters.
// The files are created through int 21h from inside int 16h: safe when the program calls the
// BIOS directly, outside DOS, as the programs under test do.

        .code16
#include "dos_tool.inc"
        .section .start, "ax"
        .globl  _start
_start:
        jmp     main

// ---- The resident part: the int 16h hook ------------------------------------------------------

old_int16:      .word 0, 0          // offset, segment
reads:          .word 0             // keys read so far (AH=00h or 10h calls that returned)
announced:      .word 0             // waits announced so far
name:           .fill   80, 1, 0    // the name, then ".nnn" and its terminating zero
name_end:       .word 0             // offset of the "." in name
indos:          .word 0, 0          // DOS's InDOS flag, offset and segment

int16_hook:
        key_request check, chain
        call    announce_if_waiting
        pushf                       // the BIOS's read, then count it
        lcall   *%cs:old_int16
        incw    %cs:reads
        iret
check:
        call    announce_if_waiting
chain:
        ljmp    *%cs:old_int16

// Announces the wait when the buffer is empty and this wait is not announced yet. Only for a
// program's own calls: not while DOS is busy (its InDOS flag set), nor for calls from the BIOS
// segment (F000h), where the emulator's own DOS and shell code asks for keys; a file created
// from inside them would re-enter DOS.
announce_if_waiting:
        push    %bp
        mov     %sp, %bp
        cmpw    $0xF000, 6(%bp)     // the caller's CS: above BP, the near return and its IP
        pop     %bp
        jae     2f
        push    %ax
        push    %bx
        push    %ds
        lds     %cs:indos, %bx
        cmpb    $0, (%bx)
        jne     1f
        key_buffer_empty
        jne     1f
        mov     %cs:reads, %ax
        cmp     %cs:announced, %ax
        jne     1f                  // this wait is announced already
        cmp     $999, %ax
        jae     1f
        inc     %ax
        mov     %ax, %cs:announced
        call    create_announcement
1:      pop     %ds
        pop     %bx
        pop     %ax
2:      ret

// Creates name.nnn for the wait number in AX.
create_announcement:
        push    %bx
        push    %cx
        push    %dx
        push    %di
        push    %ds
        push    %cs
        pop     %ds
        mov     name_end, %di
        movb    $'.', (%di)
        add     $3, %di
        mov     $10, %bx
        mov     $3, %cx
2:      xor     %dx, %dx            // the three digits, last first
        div     %bx
        add     $'0', %dl
        mov     %dl, (%di)
        dec     %di
        loop    2b
        mov     $0x3C00, %ax
        xor     %cx, %cx
        mov     $name, %dx
        int     $0x21
        jc      3f
        mov     %ax, %bx
        mov     $0x3E00, %ax
        int     $0x21
3:      pop     %ds
        pop     %di
        pop     %dx
        pop     %cx
        pop     %bx
        ret

resident_end:

// ---- The transient part ----------------------------------------------------------------------

main:
        cld
        command_tail 13             // the name: SI to DI
        mov     %di, %cx
        sub     %si, %cx
        jz      usage
        cmp     $75, %cx            // room for ".nnn" and the zero
        ja      usage
        mov     $name, %di
        rep movsb
        mov     %di, name_end

        mov     $0x3400, %ax        // where DOS keeps its InDOS flag
        int     $0x21
        mov     %bx, indos
        mov     %es, indos+2
        hook_vector 0x16, old_int16, int16_hook    // the BIOS keyboard service we chain to
        stay_resident resident_end
usage:
        exit    1

        .section .note.GNU-stack, "", @progbits
