// The colour closing piece: a closing screen of characters and attributes (ANSI art,
// as make renders it), written straight into the text screen at B800h in place of the
// closing text that DOS would print, with the cursor put on the row below it so that
// DOS's prompt comes after it rather than on it.
//
// The screen follows the piece, param_screen pointing at it: a byte of flags (bit 0:
// attribute bit 7 brightens the background instead of blinking, INT 10h AX = 1003h
// BL = 0), the cursor's row and column, then the cells from the top left in runs, a
// count of 0 last:
//   n (1 to 127), an attribute, n characters: n cells of that attribute
//   80h + n (n from 1 to 127), an attribute, a character: n cells of both
    .code16
    .text
    .globl on_closing, param_screen

TEXT_SCREEN = 0xB800
BRIGHT_BACKGROUND = 0x01
SET_BLINK = 0x1003        // INT 10h: BL = 0 bright backgrounds, 1 blinking characters
SET_CURSOR = 0x02         // INT 10h AH: DH row, DL column, BH page

// HOOK_CLOSING.
on_closing:
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl %ebp
    cld
    pushw %es
    movw $TEXT_SCREEN, %ax
    movw %ax, %es
    xorw %di, %di
    movw param_screen, %si
    addw $3, %si
1:  lodsb
    xorb %ch, %ch
    movb %al, %cl
    jcxz 4f
    movb (%si), %ah                 // the attribute
    incw %si
    testb $0x80, %cl
    jnz 3f
2:  lodsb
    stosw
    loop 2b
    jmp 1b
3:  andb $0x7F, %cl
    lodsb
    rep stosw
    jmp 1b
4:  popw %es
    movw param_screen, %si
    testb $BRIGHT_BACKGROUND, (%si)
    jz 5f
    movw $SET_BLINK, %ax
    xorw %bx, %bx
    int $0x10
    movw param_screen, %si
5:  movw 1(%si), %dx
    xchgb %dl, %dh                  // DH: the row, DL: the column
    movb $SET_CURSOR, %ah
    xorb %bh, %bh
    int $0x10
    popl %ebp
    popl %edi
    popl %esi
    popl %ebx
    retl

    .data
param_screen:
    .word 0

    .section .note.GNU-stack, "", @progbits
