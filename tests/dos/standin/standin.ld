/* The stand-in DOS and its boot sector: flat binaries linked at offset 0 of their segment. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0;
  .text : {
    KEEP(*(.start))
    *(.text .text.* .data .data.* .rodata .rodata.*)
  }
  .bss (NOLOAD) : { *(.bss .bss.* COMMON) }
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame) }
  __image_end = .;
}

ASSERT(__image_end <= 0x4000, "the stand-in outgrew its 32 sectors")
