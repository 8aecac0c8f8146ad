// BOUND.COM: a BOUND fault beside GLIMTSR, for the test that GLIMTSR passes a BOUND fault on to
// the previous int 05h handler and takes only a program's own INT 05h as a request.
//   BOUND R   stays resident with an int 05h handler of its own, installed before GLIMTSR (so
//             that GLIMTSR's handler chains to it): for a fault at this program's BOUND
//             (62h 04h, BOUND AX,[SI]) it steps the return address past the instruction and
//             counts the fault in the BIOS's inter-application byte (0040:00F0h); anything else
//             goes on to the vector it found. The count starts at 0.
//   BOUND F   sets mode 12h, raises one BOUND fault (AX above the bounds at [SI]), waits 10 timer
//             ticks, in which a capture would come were the fault taken as a request, and exits
//             with the number of faults counted (1 when the fault reached BOUND R's handler).
//   BOUND S   sets mode 12h, INT 05h, waits 10 timer ticks; exits 0.

        .code16
#include "dos_tool.inc"
        .section .start, "ax"
        .globl  _start
_start:
        jmp     main

        .set    BIOS_DATA, 0x40
        .set    FAULTS, 0xF0                // the BIOS data area's inter-application bytes
        .set    TICKS, 0x6C
        .set    OPCODE_BOUND_AX_SI, 0x0462  // 62h 04h as a little-endian word
        .set    WAIT_TICKS, 10

// ---- The resident part: the int 05h handler -----------------------------------------------------

old_int05:      .word 0, 0

int05_hook:
        push    %bp
        mov     %sp, %bp
        push    %ds
        push    %si
        lds     2(%bp), %si                 // the return address: the faulting instruction
        cmpw    $OPCODE_BOUND_AX_SI, (%si)
        pop     %si
        pop     %ds
        jne     1f
        addw    $2, 2(%bp)                  // past the BOUND
        push    %ds
        push    $BIOS_DATA
        pop     %ds
        incb    FAULTS
        pop     %ds
        pop     %bp
        iret
1:      pop     %bp
        ljmp    *%cs:old_int05
resident_end:

// ---- The program --------------------------------------------------------------------------------

bounds: .word   0, 10                       // BOUND's lower and upper limit

main:
        command_tail 13
        cmpb    $'R', (%si)
        je      resident
        mov     $0x0012, %ax                // mode 12h
        int     $0x10
        cmpb    $'F', (%si)
        je      fault
        int     $0x05                       // a request
        call    wait_ticks
        exit    0
fault:
        mov     $bounds, %si
        mov     $11, %ax                    // above the upper limit
        nop                                 // not CD 05h before the BOUND
        bound   %ax, (%si)
        call    wait_ticks
        push    $BIOS_DATA
        pop     %es
        mov     %es:FAULTS, %al
        mov     $0x4C, %ah
        int     $0x21

// Waits WAIT_TICKS timer ticks with interrupts enabled. A capture in one of them may take longer
// than a tick, so the count is compared as at or past the end, not equal to it.
wait_ticks:
        push    %es
        push    $BIOS_DATA
        pop     %es
        mov     %es:TICKS, %bx
        add     $WAIT_TICKS, %bx
1:      sti
        hlt
        mov     %es:TICKS, %ax
        sub     %bx, %ax
        js      1b
        pop     %es
        ret

resident:
        push    %es
        push    $BIOS_DATA
        pop     %es
        movb    $0, %es:FAULTS
        pop     %es
        hook_vector 0x05, old_int05, int05_hook
        stay_resident resident_end

        .section .note.GNU-stack, "", @progbits
