/*
 * LAUNCH.COM: starts a show in a DOSBox (the page's engine, or the window of
 * `brimshow play`) and tidies up after it.
 *
 * The program to run and its command tail come from the file C:\BRIM\RUN.DAT,
 * as data: the program's path (ASCIIZ), then the tail's bytes to the end of the
 * file. So no name and no argument ever passes through the DOS shell, where a
 * program named ECHO.COM would run the shell's ECHO and a line break in an
 * argument would start a command of its own. We hand the tail to DOS's EXEC
 * (INT 21h AX=4B00h) with a length byte and a CR, at most 126 bytes of it, as
 * DOS keeps it in a PSP.
 *
 * After the show: a show reads the keyboard port itself, so while Esc is held
 * the BIOS fills its buffer with repeated Escs. We wait while port 60h still
 * says Esc is down, then have DOS flush the buffer, so that no key left over
 * ends what comes next. Then, by the first letter of our own tail:
 *   K  wait for a key, then end (the window: the closing screen stays up
 *      until the viewer has read it);
 *   H  halt for good (the page: no DOS prompt is ever written under the
 *      closing screen, and nothing takes commands), once the empty file
 *      C:\BRIM\HALTED says so to whoever watches the drive: from then on
 *      nothing more comes on the screen;
 *   anything else: end at once.
 * We print nothing unless something fails, so the screen stays as the show
 * left it.
 *
 * Built with `gcc -m16 -c` (contract.inc beside it in the build) and linked by
 * launch.ld into a flat image at 0100h.
 */
        .code16
        .text
        .globl  _start

#include "contract.inc"          /* the contract's figures, written by the build */
TAIL_LENGTH     = PSP_TAIL_LENGTH_OFFSET  /* PSP: length of the command tail */
TAIL_TEXT       = PSP_TAIL_OFFSET
FCB_1           = 0x5C
FCB_2           = 0x6C
MOST_TAIL       = DOS_TAIL_MAX_BYTES  /* what a PSP holds besides its CR */
DATA_BYTES      = 80 + MOST_TAIL + 2
ESC_MAKE        = 0x01

_start:
        cld
        mov     $stack_top, %sp

        /* A .COM owns all free memory; EXEC needs some back. We keep the
           image, its buffers and stack, in paragraphs. */
        mov     $image_end + 15, %bx
        shr     $4, %bx
        mov     $0x4A, %ah              /* resize the block at ES */
        int     $0x21

        mov     $0x3D00, %ax            /* open for reading, DS:DX name */
        mov     $run_file, %dx
        int     $0x21
        jc      no_data
        mov     %ax, %bx
        mov     $0x3F, %ah              /* read BX, CX bytes to DS:DX */
        mov     $DATA_BYTES, %cx
        mov     $data, %dx
        int     $0x21
        jc      no_data
        mov     %ax, %cx                /* bytes read */
        mov     $0x3E, %ah              /* close BX */
        int     $0x21

        /* The path ends at the first NUL; the tail is what follows it. */
        mov     $data, %di
        xor     %al, %al
        jcxz    no_data
        repne scasb
        jne     no_data
        cmp     $MOST_TAIL, %cx
        jbe     1f
        mov     $MOST_TAIL, %cx
1:      mov     %cl, tail
        mov     %di, %si
        mov     $tail + 1, %di
        rep movsb
        movb    $'\r', (%di)

        mov     %cs, %ax
        movw    $0, block               /* the environment: a copy of ours */
        movw    $tail, block + 2
        mov     %ax, block + 4
        movw    $FCB_1, block + 6
        mov     %ax, block + 8
        movw    $FCB_2, block + 10
        mov     %ax, block + 12
        mov     %sp, saved_sp
        mov     $0x4B00, %ax            /* load and run DS:DX, block ES:BX */
        mov     $data, %dx
        mov     $block, %bx
        int     $0x21
        /* DOS may return with any stack and data segment. */
        cli
        mov     %cs, %bx
        mov     %bx, %ss
        mov     %cs:saved_sp, %sp
        sti
        mov     %bx, %ds
        mov     %bx, %es
        jnc     after_show
        mov     $cannot_start, %dx
        mov     $0x09, %ah              /* print DS:DX up to "$" */
        int     $0x21
        jmp     after_show

no_data:
        mov     $cannot_read, %dx
        mov     $0x09, %ah
        int     $0x21

after_show:
held:   in      $0x60, %al
        cmp     $ESC_MAKE, %al
        je      held
        mov     $0x0C00, %ax            /* flush the buffer, read nothing */
        int     $0x21

        /* Our own tail: its first non-blank letter. */
        mov     $TAIL_TEXT, %si
        mov     TAIL_LENGTH, %cl
        xor     %ch, %ch
next:   jcxz    done
        lodsb
        dec     %cx
        cmp     $' ', %al
        je      next
        and     $0xDF, %al              /* a capital either way */
        cmp     $'K', %al
        je      wait_key
        cmp     $'H', %al
        jne     done
        mov     $0x3C, %ah              /* create DS:DX, no attributes */
        xor     %cx, %cx
        mov     $halted_file, %dx
        int     $0x21
        jc      1f
        mov     %ax, %bx
        mov     $0x3E, %ah              /* close BX */
        int     $0x21
1:      sti
halt:   hlt
        jmp     halt

wait_key:
        xor     %ah, %ah                /* wait for a key, INT 16h AH=00h */
        int     $0x16
done:
        mov     $0x4C00, %ax
        int     $0x21

run_file:       .asciz  "C:\\BRIM\\RUN.DAT"
halted_file:    .asciz  "C:\\BRIM\\HALTED"
cannot_read:    .ascii  "LAUNCH: cannot read C:\\BRIM\\RUN.DAT\r\n$"
cannot_start:   .ascii  "LAUNCH: DOS cannot start the program\r\n$"

/* Past the image: not in the file. */
        .section .bss
saved_sp:       .skip   2
block:          .skip   14
tail:           .skip   MOST_TAIL + 2
data:           .skip   DATA_BYTES
                .skip   512
stack_top:
        .globl  image_end
image_end:
