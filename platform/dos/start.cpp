// The start-up of the DOS executables: the entry the MZ header names, the data segment
// made current, the BSS cleared, the constructors run; then the command line's
// keystroke option and the program's main (dos::program_main: the show's in
// show_main.cpp, `play`'s in play/play_main.cpp); the exit code goes back to DOS.
#include "platform/dos/dos_runtime.h"

#include "platform/platform.h"
#include "platform/program_memory.h"

// The start-up moves the data segment when the DMA buffer would cross a 64 KB page (the
// DMA controller's address counter wraps within its page); the linker script reserves
// the offsets below 0x200 for this data and asks DOS for 7 paragraphs more than the
// segment, the most a move can take.
static_assert(program_memory::DmaBuffer == 0x100 && program_memory::DmaBufferSize == 100,
              "the start-up's page check below names the buffer's place and size");
static_assert(program_memory::DmaBuffer + program_memory::DmaBufferSize <= 0x200,
              "the linker script reserves 0x200 bytes at the data segment's start");

extern "C" {
// The copy of the command tail (PSP offset 80h: a length byte, up to 126 characters and
// a carriage return), made before anything else runs.
uint8_t dos_command_tail[128];
uint16_t dos_psp_segment;
int dos_start();
}

// Entered with DS = ES = PSP and SS:SP = the data segment's top (the header's SS:SP).
// gcc's 16-bit code addresses the stack through ESP and expects DS = ES = SS, the
// direction flag clear and ESP's upper half zero.
//
// Where the DMA buffer (offset 100h, 100 bytes) would end up past the 64 KB page its
// first byte is in, the initialised data are copied up by the few paragraphs that put
// the buffer at the start of the next page (from the last byte down, as the two places
// overlap), and that is the data segment.
asm(R"(
    .section .text.start,"ax",@progbits
    .globl _start
_start:
    movw %ds, %bx
    movw %ss, %ax
    movw %ax, %dx
    shlw $4, %dx
    addw $0x100, %dx
    cmpw $(0x10000 - 100), %dx
    jbe 3f
    negw %dx
    addw $15, %dx
    shrw $4, %dx
    movw %ax, %ds
    addw %dx, %ax
    movw %ax, %es
    movw $__data_image_bytes, %cx
    movw %cx, %si
    decw %si
    movw %si, %di
    std
    rep movsb
    cld
    movw %ax, %ss
    movw $0xFFFE, %sp
3:  movw %ax, %ds
    movw %ax, %es
    movw %ax, %cs:dos_data_segment
    movzwl %sp, %esp
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movw %bx, dos_psp_segment
    pushw %ds
    movw %bx, %ds
    movw $0x80, %si
    movw $dos_command_tail, %di
    movw $128, %cx
    rep movsb
    popw %ds
    movl $__init_array_start, %esi
1:  cmpl $__init_array_end, %esi
    jae 2f
    calll *(%esi)
    addl $4, %esi
    jmp 1b
2:  calll dos_start
    movb $0x4C, %ah
    int $0x21
    .globl dos_data_segment
dos_data_segment:
    .word 0
    .text
)");

int dos_start() {
    if (!dos::stuff_keys_from_command_line(dos_command_tail)) return 1;
    return dos::program_main(dos_command_tail);
}
