/*
 * TEXTDUMP.COM: saves the DOS text screen to a file, for the end-to-end tests.
 *
 * The tests run BRIMSHOW.COM in DOSBox and then this program in the same
 * session, so that the closing screen the show left behind can be compared
 * with the one our emulator predicts. We write, through DOS, 4,002 bytes:
 * the 80 x 25 character and attribute pairs of page 0 as they stand at
 * B800:0000, then the cursor's line and column on page 0 (INT 10h AH=03h),
 * one byte each. That is the layout of `brimshow run --text-dump`.
 *
 * The file is named by the first word of the command tail, or SCREEN.DAT
 * when the tail is empty. We copy the screen before we do anything else and
 * print nothing unless something fails, so the screen stays as it was.
 * Exit code 0 on success; on a failure a one-line message and exit code 1.
 *
 * Built with `gcc -m16 -c` and linked by textdump.ld into a flat image at
 * 0100h, as DOS loads a .COM. DOS gives a .COM the whole 64 KB segment with
 * CS = DS = ES = SS, so the buffer simply lies past the end of the image.
 */
        .code16
        .text
        .globl  _start

TEXT_SEGMENT    = 0xB800
SCREEN_BYTES    = 80 * 25 * 2
DUMP_BYTES      = SCREEN_BYTES + 2
TAIL_LENGTH     = 0x80          /* PSP: length of the command tail */
TAIL_TEXT       = 0x81          /* PSP: the tail's text, ended by CR */

_start:
        cld

        /* The screen first, before anything could touch it. */
        push    %ds
        mov     $TEXT_SEGMENT, %ax
        mov     %ax, %ds
        xor     %si, %si
        mov     $dump_buffer, %di
        mov     $SCREEN_BYTES / 2, %cx
        rep movsw
        pop     %ds

        /* Cursor of page 0: DH line, DL column. The service also returns
           the cursor's shape in CX, which we do not need. */
        mov     $0x03, %ah
        xor     %bh, %bh
        int     $0x10
        mov     %dh, dump_buffer + SCREEN_BYTES
        mov     %dl, dump_buffer + SCREEN_BYTES + 1

        /* The file name: the first word of the command tail. Blanks and
           tabs before it are skipped; a blank, a tab, CR or the tail's
           end closes it. */
        mov     $TAIL_TEXT, %si
        xor     %ch, %ch
        mov     TAIL_LENGTH, %cl
        cmp     $127, %cl               /* DOS never stores more; be safe */
        jbe     1f
        mov     $127, %cl
1:      mov     $file_name, %di
skip_blanks:
        jcxz    name_done
        lodsb
        dec     %cx
        cmp     $' ', %al
        je      skip_blanks
        cmp     $'\t', %al
        je      skip_blanks
copy_name:
        cmp     $' ', %al
        je      name_done
        cmp     $'\t', %al
        je      name_done
        cmp     $'\r', %al
        je      name_done
        stosb
        jcxz    name_done
        lodsb
        dec     %cx
        jmp     copy_name
name_done:
        mov     $default_name, %dx
        cmp     $file_name, %di
        je      create
        movb    $0, (%di)
        mov     $file_name, %dx

create:
        mov     $0x3C, %ah              /* create or truncate, DS:DX name */
        xor     %cx, %cx                /* normal attributes */
        int     $0x21
        mov     $create_failed, %dx
        jc      fail
        mov     %ax, %bx                /* the handle */

        mov     $0x40, %ah              /* write BX, CX bytes from DS:DX */
        mov     $DUMP_BYTES, %cx
        mov     $dump_buffer, %dx
        int     $0x21
        jc      write_failed
        cmp     $DUMP_BYTES, %ax        /* a full disk writes fewer bytes */
        jne     write_failed

        mov     $0x3E, %ah              /* close BX */
        int     $0x21
        mov     $close_failed, %dx
        jc      fail

        mov     $0x4C00, %ax            /* end, exit code 0 */
        int     $0x21

write_failed:
        mov     $0x3E, %ah
        int     $0x21
        mov     $write_failed_text, %dx
fail:
        mov     $0x09, %ah              /* print DS:DX up to "$" */
        int     $0x21
        mov     $0x4C01, %ax            /* end, exit code 1 */
        int     $0x21

default_name:       .asciz  "SCREEN.DAT"
create_failed:      .ascii  "\r\nTEXTDUMP: cannot create the file\r\n$"
write_failed_text:  .ascii  "\r\nTEXTDUMP: cannot write the whole screen to the file\r\n$"
close_failed:       .ascii  "\r\nTEXTDUMP: cannot close the file\r\n$"

/* Past the image: not in the file, and DOS does not clear it, so every byte
   used is written before it is read. */
        .section .bss
file_name:          .skip   128
dump_buffer:        .skip   DUMP_BYTES
