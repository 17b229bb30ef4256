/* A small-model DOS executable: one code segment (up to 64 KB) and one segment for
   data, BSS and stack (64 KB), both starting at offset 0. The linker writes the MZ
   header itself; there is nothing to relocate, since DOS adds the load segment to the
   header's CS and SS, and the start-up code makes DS = ES = SS. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The offsets below this in the data segment belong to data that the processor or a
   DMA controller reads by address (descriptor table, DMA buffer); the compiler's own
   data starts above them. */
DATA_RESERVED = 0x200;
/* The least room left for the stack between the end of the BSS and the top of the
   segment. */
STACK_MINIMUM = 0x2000;

SECTIONS
{
  .mz_header 0 : AT(0) {
    SHORT(0x5A4D)                          /* "MZ" */
    SHORT(__file_bytes % 512)              /* bytes in the last 512-byte page */
    SHORT((__file_bytes + 511) / 512)      /* pages in the file */
    SHORT(0)                               /* relocation entries */
    SHORT(2)                               /* header size in paragraphs */
    SHORT(__extra_paragraphs)              /* minimum memory after the image */
    SHORT(__extra_paragraphs)              /* maximum: no more than needed */
    SHORT(__code_paragraphs)               /* SS, relative to the image */
    SHORT(0xFFFE)                          /* SP */
    SHORT(0)                               /* checksum */
    SHORT(_start)                          /* IP */
    SHORT(0)                               /* CS, relative to the image */
    SHORT(0x1C)                            /* relocation table offset */
    SHORT(0)                               /* overlay number */
    LONG(0)
  }

  .text 0 : AT(0x20) {
    KEEP(*(.text.start))
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_bytes = SIZEOF(.text);
  __code_paragraphs = __code_bytes / 16;

  /* Each data section's load address is its offset plus where the data segment starts
     in the file: left to itself the linker would align load addresses too, and shift
     the data against its offsets. */
  __data_load = 0x20 + __code_bytes;
  .reserved 0 : AT(__data_load) {
    BYTE(0)
    . = DATA_RESERVED;
  }
  .rodata : AT(__data_load + ADDR(.rodata)) { *(.rodata .rodata.*) }
  .init_array : AT(__data_load + ADDR(.init_array)) {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : AT(__data_load + ADDR(.data)) { *(.data .data.*) }
  __data_image_bytes = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }

  __file_bytes = 0x20 + __code_bytes + __data_image_bytes;
  /* The memory DOS gives beyond the image: the rest of the 64 KB data segment, and 7
     paragraphs for the start-up's move of the segment off a DMA page boundary. */
  __extra_paragraphs = (0x10000 - __data_image_bytes + 15) / 16 + 7;

  ASSERT(__code_bytes <= 0x10000, "the code does not fit its 64 KB segment")
  ASSERT(__bss_end <= 0x10000 - STACK_MINIMUM, "data and BSS leave too little room for the stack")

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .fini_array.*)
    *(.got .got.plt .igot .igot.plt .iplt .rel.* .rela.*) *(.interp .dynsym .dynstr .hash .gnu.hash .dynamic)
  }
}
