// Interrupt vectors on DOS. A handler of the program is a plain C++ function; the vector
// points at one of a few small stubs, which save every register, make the program's
// data segment current, move to the interrupt stack unless the interrupted code was
// already on the program's own stack, call the function and return with IRETW. The
// function sends its own end of interrupt. Saved vectors of DOS or the BIOS are far
// addresses and go back into the table as they came.
#include "platform/dos/dos_runtime.h"
#include "platform/platform.h"

extern "C" {
// The handler behind each stub (4 bytes each: near function pointers), and the vector
// each stub serves (0 when free).
platform::InterruptHandler dos_stub_handlers[8];
uint8_t dos_stub_vectors[8];
// The stack for handlers that interrupt code running on another stack (DOS, the BIOS,
// a driver). Handlers run with the interrupt flag clear, so one stack serves: a handler
// that raises another interrupt stays on it.
alignas(4) uint8_t dos_interrupt_stack[6144];
}

namespace {
constexpr uint8_t StubCount = 8;
}

// Each stub is pushal, movw $slot * 4, %bx and a jump: 8 bytes, at dos_stubs + 8 * slot.
// The common part keeps the interrupted SS:ESP on the stack it runs the handler on.
asm(R"(
    .text
    .globl dos_stubs
    .balign 8
dos_stubs:
    .irp slot, 0, 1, 2, 3, 4, 5, 6, 7
    .balign 8
    pushal
    movw $(\slot * 4), %bx
    jmp dos_stub_common
    .endr
    .balign 8
dos_stubs_end:
dos_stub_common:
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %cs:dos_data_segment, %ax
    movw %ax, %ds
    movw %ax, %es
    xorw %cx, %cx
    movw %cx, %fs
    movw %cx, %gs
    movw %ss, %dx
    movl %esp, %ecx
    cmpw %ax, %dx
    je 1f
    movw %ax, %ss
    movl $(dos_interrupt_stack + 6144), %esp
    jmp 2f
1:  movzwl %sp, %esp
2:  pushl %edx
    pushl %ecx
    cld
    pushw %bx
    calll *dos_stub_handlers(%bx)
    cli
    popw %bx
    cmpb $0, dos_interrupt_timing
    je 3f
    movw %bx, dos_returned_slot
    calll dos_handler_returned
3:  popl %ecx
    popl %edx
    movw %dx, %ss
    movl %ecx, %esp
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    iretw
)");

extern "C" char dos_stubs[];
extern "C" char dos_stubs_end[];

// What /T counts, per line of the master interrupt controller (vectors 08h-0Fh) that a
// handler of the program serves: the requests it handled, and how often the line's next
// request had already come when the handler returned (a handler that ran longer than
// its period: for the timer, a tick that comes late, or is lost when a third comes).
extern "C" {
bool dos_interrupt_timing;
uint16_t dos_returned_slot;  // the stub's slot * 4
void dos_handler_returned();
}

namespace {
uint32_t handled_requests[8];
uint32_t overran_requests[8];
}  // namespace

void dos_handler_returned() {
    const uint8_t vector = dos_stub_vectors[dos_returned_slot / 4];
    if (vector < 0x08 || vector >= 0x10) return;
    const uint8_t line = static_cast<uint8_t>(vector - 0x08);
    ++handled_requests[line];
    platform::out8(0x20, 0x0A);  // OCW3: the next read of port 20h gives the request register
    if (platform::in8(0x20) & (1u << line)) ++overran_requests[line];
}

namespace dos {

namespace {
void print_number(uint32_t n) {
    char digits[10];
    uint8_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0) platform::dos_print_char(static_cast<uint8_t>(digits[--count]));
}
}  // namespace

void report_interrupt_timing() {
    if (!dos_interrupt_timing) return;
    for (uint8_t line = 0; line < 8; ++line) {
        if (handled_requests[line] == 0) continue;
        platform::dos_print_string("/T: IRQ $");
        print_number(line);
        platform::dos_print_string(": $");
        print_number(handled_requests[line]);
        platform::dos_print_string(" handled, $");
        print_number(overran_requests[line]);
        platform::dos_print_string(" came again before the handler returned\r\n$");
    }
}

}  // namespace dos

namespace platform {

namespace {

uint16_t code_segment() {
    uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return cs;
}

uint16_t stub_offset(uint8_t slot) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(dos_stubs) + 8u * slot);
}

int slot_of(uint8_t vector) {
    for (uint8_t slot = 0; slot < StubCount; ++slot)
        if (dos_stub_handlers[slot] != nullptr && dos_stub_vectors[slot] == vector) return slot;
    return -1;
}

// Function 25h: the vector to segment:offset (DS:DX for the call).
void set_far_vector(uint8_t vector, uint16_t segment, uint16_t offset) {
    asm volatile("pushw %%ds\n\tmovw %1, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | vector)), "r"(segment), "d"(offset)
                 : "cc", "memory");
}

}  // namespace

InterruptVector dos_get_vector(uint8_t vector) {
    uint16_t segment = static_cast<uint16_t>(0x3500 | vector);
    uint16_t offset;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es"
                 : "+a"(segment), "=b"(offset)
                 :
                 : "cc", "memory");
    // One of the program's own stubs: the handler behind it.
    const uint16_t first = stub_offset(0);
    if (segment == code_segment() && offset >= first &&
        offset < static_cast<uint16_t>(reinterpret_cast<uintptr_t>(dos_stubs_end)) && (offset - first) % 8 == 0) {
        const uint8_t slot = static_cast<uint8_t>((offset - first) / 8);
        if (dos_stub_handlers[slot] != nullptr) return InterruptVector{dos_stub_handlers[slot]};
    }
    return InterruptVector{nullptr, offset, segment};
}

void dos_set_vector(uint8_t vector, InterruptVector handler) {
    const bool interrupts_were_enabled = save_flags_and_disable();
    const int previous = slot_of(vector);
    if (handler.handler != nullptr) {
        int slot = previous;
        for (uint8_t s = 0; slot < 0 && s < StubCount; ++s)
            if (dos_stub_handlers[s] == nullptr) slot = s;
        if (slot < 0) {
            dos_print_string("\r\nNo interrupt stub left for another handler.\r\n$");
            dos_terminate(0xFF);
        }
        dos_stub_handlers[slot] = handler.handler;
        dos_stub_vectors[slot] = vector;
        set_far_vector(vector, code_segment(), stub_offset(static_cast<uint8_t>(slot)));
    } else {
        set_far_vector(vector, handler.segment, handler.offset);
        // The stub is free once nothing points at it any more.
        if (previous >= 0) dos_stub_handlers[previous] = nullptr;
    }
    restore_flags(interrupts_were_enabled);
}

// As `int n` does: the flags pushed, the interrupt flag cleared, a far call to the
// vector's address; the handler's IRETW restores the flags.
void raise_interrupt(uint8_t vector) {
    uint32_t address;
    asm volatile("pushw %%fs\n\txorw %%ax, %%ax\n\tmovw %%ax, %%fs\n\tmovl %%fs:(%1), %0\n\tpopw %%fs"
                 : "=r"(address)
                 : "r"(uint32_t{vector} * 4u)
                 : "ax", "memory");
    asm volatile("pushfw\n\tcli\n\tpushw %%cs\n\tpushw $1f\n\tpushl %0\n\tlretw\n1:" : : "r"(address) : "cc", "memory");
}

}  // namespace platform
