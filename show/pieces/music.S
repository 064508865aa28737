// The music piece: plays the compact tune that the builder lays down behind it
// (host/music/tune.h writes its bytes down) from the clock's tick, on an AdLib's OPL2
// where there is one and as a melody on the PC speaker where there is none.
//
// At the start it looks for the OPL2 as the programs of its day did: both timers
// reset, timer 1 started with a count of FFh, and after at least 80 microseconds the
// status read for timer 1's overflow. The wait is measured on the 8253's counter 0
// (latched and read until its count has gone down far enough), never by a count of
// status reads: an emulator may answer a port in no time. Then the chip is reset and
// the first tick reads the tune's first events. The clock runs at the tune's own rate
// (the builder sets its divisor), so each tick is one of the tune's.
//
// The tune plays until its END, again and again (param_loop LOOP_ALWAYS), or until
// the text ends (LOOP_TEXT). At the end of the text the closing screen stands: with
// LOOP_ONCE or LOOP_ALWAYS the show waits there while the tune goes on, until a key
// (the keys typed during the show flushed first) or the tune's end. Esc ends the show
// at once. On every way out the chip is reset, so that nothing sounds after the
// show, and the speaker turned off; the clock then puts the timer's rate and vector
// back.
//
// Without an AdLib the player keeps what the chip's voices would play (their
// F-numbers, blocks, key-on bits and instruments) and after each tick that read
// events sounds the highest melody voice on the speaker through the 8253's counter 2.
//
// Every register write to the chip is followed by the reads of its status port that
// an OPL2 needs before the next (6 after the register number, 35 after its value).
    .code16
    .text
    .globl on_start, on_tick, on_scroll_end, on_exit, param_tune, param_loop

OPL_ADDRESS = 0x388
PIT_COUNTER_0 = 0x40
PIT_COUNTER_2 = 0x42
PIT_COMMAND = 0x43
PIT_LATCH_0 = 0x00
PIT_CHANNEL_2_SQUARE = 0xB6  // counter 2, low byte then high, mode 3
SYSTEM_PORT_B = 0x61
SPEAKER_ON = 0x03            // counter 2's gate, and its output to the speaker
KEYBOARD = 0x16
KEY_READ = 0x00
KEY_CHECK = 0x01

// The 8253 counts 1,193,182 a second; in mode 3 a read sees the count fall by two a
// clock. 256 of it are 107 microseconds, and 215 where a counter falls by one.
WAIT_COUNT = 256

LOOP_ONCE = 0
LOOP_ALWAYS = 1
LOOP_TEXT = 2

// The tune (tune.h).
TUNE_HEADER_BYTES = 5
INSTRUMENT_BYTES = 11
TUNE_WAIT = 0x80
TUNE_END = 0x70
TUNE_REPEAT = 0x72
KEY_ON = 0x20
RHYTHM_MODE = 0x20
REG_FNUMBER = 0xA0
REG_KEY_BLOCK = 0xB0
REG_RHYTHM = 0xBD
REG_FEEDBACK = 0xC0
RHYTHM_VOICE = 15

// CoreScroll's `ended` (show/scroller/core_scroller.h): a frame met the text's end.
CORE_SCROLL_ENDED = 12

// HOOK_START, after the clock's: the chip looked for, the tune set up.
on_start:
    pushl %ebx
    pushl %esi
    pushl %edi
    movw param_tune, %si
    movzbw 2(%si), %ax             // n instruments
    movb 3(%si), %dl
    movb %dl, first_drum
    leaw TUNE_HEADER_BYTES(%si), %bx
    movw %bx, instruments
    movw $INSTRUMENT_BYTES, %cx
    mulw %cx
    addw %ax, %bx
    movw %bx, pitches
    movzbw 4(%si), %ax             // m pitches
    shlw $1, %ax
    addw %ax, %bx
    movw %bx, events
    movw %bx, at
    call detect
    call reset
    movb $1, playing
    popl %edi
    popl %esi
    popl %ebx
    retl

// HOOK_SCROLL_END: a tune that plays until the text ends stops here.
on_scroll_end:
    cmpb $LOOP_TEXT, param_loop
    jne 1f
    pushl %ebx
    pushl %esi
    pushl %edi
    call silence
    popl %edi
    popl %esi
    popl %ebx
1:  retl

// HOOK_EXIT, before the clock's: at the end of the text, the closing screen stands
// while the tune plays on, until a key or the tune's end; then silence.
on_exit:
    pushl %ebx
    pushl %esi
    pushl %edi
    cmpb $0, core_scroll + CORE_SCROLL_ENDED
    je 3f
    cmpb $0, playing
    je 3f
1:  movb $KEY_CHECK, %ah           // the keys typed during the show
    int $KEYBOARD
    jz 2f
    movb $KEY_READ, %ah
    int $KEYBOARD
    jmp 1b
2:  cmpb $0, playing
    je 3f
    sti
    hlt
    movb $KEY_CHECK, %ah
    int $KEYBOARD
    jz 2b
    movb $KEY_READ, %ah            // taken, so that DOS does not see it
    int $KEYBOARD
3:  call silence
    popl %edi
    popl %esi
    popl %ebx
    retl

// HOOK_TICK: DS = ES = CS, interrupts off. A wait counts down; at its end, the events
// up to the next one that carries a wait.
on_tick:
    cmpb $0, playing
    je 1f
    cmpw $0, wait
    je 2f
    decw wait
    jz 2f
1:  retl
2:  pushl %ebx
    pushl %esi
    pushl %edi
    pushw %bp
    movw at, %si
next:
    lodsb
    cmpb $TUNE_END, %al
    je end_of_tune
    cmpb $TUNE_REPEAT, %al
    je repeat
    movb %al, %bl
    movzbw %al, %di
    andw $0x0F, %di                // the voice
    movw %bx, %bp                  // the event's code, for its wait
    shrb $3, %bl
    andw $0x0E, %bx
    call *events_table(%bx)
    testw $TUNE_WAIT, %bp
    jz 3f
    xorw %dx, %dx                  // seven bits a byte, the last without bit 7
4:  lodsb
    shlw $7, %dx
    movb %al, %cl
    andb $0x7F, %cl
    orb %cl, %dl
    testb $0x80, %al
    jnz 4b
    movw %dx, wait
3:  cmpb $0, repeat_left
    je 5f
    decb repeat_left
    jnz 5f
    movw return_to, %si
5:  testw $TUNE_WAIT, %bp
    jz next
tick_done:
    movw %si, at
    cmpb $0, adlib
    jne 6f
    call speaker
6:  popw %bp
    popl %edi
    popl %esi
    popl %ebx
    retl

end_of_tune:
    call reset
    movw events, %si
    cmpb $LOOP_ONCE, param_loop
    jne next                       // again from the first event, in this tick
    movb $0, playing
    jmp tick_done

// REPEAT o, n: the n events from byte o of the tune, then on after it.
repeat:
    lodsw
    movw %ax, %bx
    lodsb
    movb %al, repeat_left
    movw %si, return_to
    movw param_tune, %si
    addw %bx, %si
    jmp next

// The events, SI at the operands, DI the voice; each keeps SI past them.
key_off:
    movb keys(%di), %al
    andb $~KEY_ON, %al
    jmp write_key
play:
    lodsb
    movzbw %al, %bx
    shlw $1, %bx
    addw pitches, %bx
    movb (%bx), %al
    movb 1(%bx), %dl
    orb $KEY_ON, %dl
    jmp 1f
note:
    lodsb
    movb %al, %dl
    lodsb
    xchgb %al, %dl
1:  pushw %dx                      // B0h's value
    movw %di, %dx
    addb $REG_FNUMBER, %dl
    movb %dl, %ah
    call write
    popw %ax
write_key:
    movw %di, %dx
    movb %al, %ah
    movb %dl, %al
    addb $REG_KEY_BLOCK, %al
    xchgb %al, %ah
    jmp write
key:
    lodsb
    cmpw $RHYTHM_VOICE, %di
    jne write_key
    movb $REG_RHYTHM, %ah
    jmp write
write_register:
    lodsw
    xchgb %al, %ah
    jmp write
level:
    lodsb
    movb operators(%di), %ah
    addb $0x43, %ah                // the carrier's 40h
    jmp write
instrument:
    lodsb
    movb %al, voice_instruments(%di)
    movb $INSTRUMENT_BYTES, %ah
    mulb %ah
    pushw %si
    movw instruments, %si
    addw %ax, %si
    movw $groups, %bx
1:  movb (%bx), %ah                // the modulator's register of the group
    addb operators(%di), %ah
    lodsb
    call write
    addb $3, %ah                   // the carrier's
    lodsb
    call write
    incw %bx
    cmpw $groups + 5, %bx
    jne 1b
    movw %di, %ax
    addb $REG_FEEDBACK, %al
    movb %al, %ah
    lodsb
    call write
    popw %si
nothing:
    ret

// The chip's reset, which the tune starts and ends with: every key off, every level
// at its most attenuated, then every other register at 0.
reset:
    movw $(REG_KEY_BLOCK << 8), %ax
    movw $9, %bx
1:  call write
    incb %ah
    decw %bx
    jnz 1b
    movw $0x403F, %ax
    call operators_to
    movw $0x0100, %ax
    call write
    movb $0x08, %ah
    call write
    movb $REG_RHYTHM, %ah
    call write
    movw $groups, %bx
1:  movb (%bx), %ah
    cmpb $0x40, %ah
    je 2f
    call operators_to
2:  incw %bx
    cmpw $groups + 5, %bx
    jne 1b
    movb $REG_FNUMBER, %ah
    call voices_to
    movb $REG_FEEDBACK, %ah
    call voices_to
    movw $0xFFFF, %ax              // no voice has an instrument
    movw $voice_instruments, %di
    movw $5, %cx
    rep stosw
    ret

// AL to the registers AH + o of the 18 operators o (each group of 8 has no
// operators 6 and 7).
operators_to:
    movw $0x16, %cx
1:  movb %ah, %dl
    andb $7, %dl
    cmpb $6, %dl
    jae 2f
    pushw %cx
    call write
    popw %cx
2:  incb %ah
    loop 1b
    ret

// AL to AH to AH + 8.
voices_to:
    movw $9, %cx
1:  pushw %cx
    call write
    popw %cx
    incb %ah
    loop 1b
    ret

// Register AH <- AL: kept where the speaker needs it (A0h to BFh), and written to the
// chip when there is one. Changes CX and DX.
write:
    movb %ah, %dl
    subb $REG_FNUMBER, %dl
    cmpb $0x20, %dl
    jae 1f
    pushw %bx
    movzbw %dl, %bx
    movb %al, fnumbers(%bx)
    popw %bx
1:  cmpb $0, adlib
    je 2f
opl_write:
    pushw %ax
    movw $OPL_ADDRESS, %dx
    movb %ah, %al
    outb %al, %dx
    movw $6, %cx
1:  inb %dx, %al
    loop 1b
    popw %ax
    pushw %ax
    incw %dx
    outb %al, %dx
    decw %dx
    movb $35, %cl
1:  inb %dx, %al
    loop 1b
    popw %ax
2:  ret

// Whether an OPL2 answers: its timer 1 overflows within 80 microseconds of its start.
detect:
    movw $0x0460, %ax              // both timers masked and stopped
    call opl_write
    movw $0x0480, %ax              // their flags cleared
    call opl_write
    inb %dx, %al
    movb %al, %bl
    movw $0x02FF, %ax              // timer 1 one step from overflow
    call opl_write
    movw $0x0421, %ax              // and started
    call opl_write
    call counter_0
    movw %ax, %si                  // the count before
    xorw %di, %di                  // how far it has gone down
    movw $0xFFFF, %cx              // a counter that never moves is not waited for
1:  call counter_0
    cmpw %si, %ax
    ja 2f
    addw %si, %di                  // down to here
    subw %ax, %di
    jmp 3f
2:  addw %si, %di                  // through 0 and reloaded: at least the way to 0
3:  movw %ax, %si
    cmpw $WAIT_COUNT, %di
    jae 4f
    loop 1b
4:  movw $OPL_ADDRESS, %dx
    inb %dx, %al
    movb %al, %bh
    movw $0x0460, %ax
    call opl_write
    movw $0x0480, %ax
    call opl_write
    andw $0xE0E0, %bx
    cmpw $0xC000, %bx              // nothing before, timer 1's flag and IRQ after
    jne 5f
    movb $1, adlib
5:  ret

// Counter 0's count, latched, in AX.
counter_0:
    pushfw
    cli
    movb $PIT_LATCH_0, %al
    outb %al, $PIT_COMMAND
    inb $PIT_COUNTER_0, %al
    movb %al, %ah
    inb $PIT_COUNTER_0, %al
    xchgb %al, %ah
    popfw
    ret

// The speaker plays the highest voice that sounds with an instrument of the melody,
// the lower voice of two alike: counter 2 at (24 x 2^20 >> block) / F-number.
speaker:
    xorl %edi, %edi                // the highest F-number x 2^block so far
    xorw %bp, %bp                  // its divisor
    movw $8, %bx
1:  movb keys(%bx), %dl
    testb $KEY_ON, %dl
    jz 2f
    movb voice_instruments(%bx), %al
    cmpb first_drum, %al
    jae 2f
    cmpw $6, %bx
    jb 3f
    testb $RHYTHM_MODE, fnumbers + REG_RHYTHM - REG_FNUMBER
    jnz 2f
3:  movzbl %dl, %esi
    andw $3, %si
    shlw $8, %si
    movzbw fnumbers(%bx), %ax
    orw %ax, %si                   // the F-number
    jz 2f
    movb %dl, %cl
    shrb $2, %cl
    andb $7, %cl                   // the block
    movl %esi, %eax
    shll %cl, %eax
    cmpl %edi, %eax
    jb 2f
    movl %eax, %edi
    movl $(24 << 20), %eax
    shrl %cl, %eax
    xorl %edx, %edx
    divl %esi
    movw $0xFFFF, %bp
    cmpl $0xFFFF, %eax
    jae 2f
    movw %ax, %bp
2:  decw %bx
    jns 1b
    cmpw divisor, %bp
    je 5f
    movw %bp, divisor
    inb $SYSTEM_PORT_B, %al
    andb $~SPEAKER_ON, %al
    testw %bp, %bp
    jz 4f
    movb $PIT_CHANNEL_2_SQUARE, %al
    outb %al, $PIT_COMMAND
    movw %bp, %ax
    outb %al, $PIT_COUNTER_2
    movb %ah, %al
    outb %al, $PIT_COUNTER_2
    inb $SYSTEM_PORT_B, %al
    orb $SPEAKER_ON, %al
4:  outb %al, $SYSTEM_PORT_B
5:  ret

// The tune stopped and everything it sounded silenced, unless it has stopped already
// (its END reset the chip).
silence:
    cmpb $0, playing
    je 1f
    movb $0, playing
    pushw %bp
    call reset
    cmpb $0, adlib
    jne 2f
    call speaker                   // every key off: the speaker too
2:  popw %bp
1:  ret

    .data
// The events by their bits 6 to 4.
events_table:
    .word key_off, play, instrument, level, note, key, write_register, nothing
// The five groups of an instrument's registers, in the tune's order.
groups:
    .byte 0x20, 0x40, 0x60, 0x80, 0xE0
// Each voice's modulator; its carrier is 3 further.
operators:
    .byte 0, 1, 2, 8, 9, 10, 16, 17, 18
param_tune:
    .word 0
param_loop:
    .byte 0
adlib:
    .byte 0
playing:
    .byte 0
first_drum:
    .byte 0
repeat_left:
    .byte 0
instruments:
    .word 0
pitches:
    .word 0
events:
    .word 0
at:
    .word 0
wait:
    .word 0
return_to:
    .word 0
divisor:
    .word 0
// Registers A0h to BFh as last written: the F-numbers, then the keys and blocks,
// then BDh.
fnumbers:
    .fill 16, 1, 0
keys:
    .fill 16, 1, 0
// Each voice's instrument, FFh for none; 10 bytes for the reset's words.
voice_instruments:
    .fill 10, 1, 0xFF

    .section .note.GNU-stack, "", @progbits
