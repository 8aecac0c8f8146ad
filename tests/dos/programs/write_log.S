// ENCTEST.COM's int 21h hook: records the byte count of every write (AH=40h) to a file handle of
// its own (5 or above) in write_log_sizes, then passes the call on to DOS unchanged.
// write_log_old holds the vector it replaces; the program puts it back before it ends.

        .code16
        .text
        .set    WRITE_FUNCTION, 0x40
        .set    FIRST_FILE_HANDLE, 5

        .globl  write_log_hook
write_log_hook:
        cmp     $WRITE_FUNCTION, %ah
        jne     1f
        cmp     $FIRST_FILE_HANDLE, %bx
        jb      1f
        push    %bx
        mov     %cs:write_log_count, %bx
        cmp     %cs:write_log_capacity, %bx
        jae     2f
        add     %bx, %bx
        add     %cs:write_log_sizes, %bx
        mov     %cx, %cs:(%bx)
2:      incw    %cs:write_log_count
        pop     %bx
1:      ljmp    *%cs:write_log_old

        .section .note.GNU-stack, "", @progbits
