/*
 * The boot sector of the QEMU tests: it starts one DOS .COM on the bare BIOS, as
 * DOS would start it, and gives it the DOS services that our shows call. No DOS
 * runs: the BIOS (SeaBIOS, and the video BIOS of the display device) is all the
 * program meets besides us.
 *
 * The disk, as boot_disk.py beside this file lays it down:
 *   sector 0      this loader;
 *   sectors 1 on  the program's segment from offset 0 on: 128 zero bytes, the
 *                 command tail (its length at 80h, its text from 81h, at most
 *                 126 bytes), zeros to 100h, then the .COM, the last sector
 *                 padded with zeros. The disk ends there: its size tells us how
 *                 many sectors to read.
 *
 * We clear the screen (mode 03h, as CLS leaves a DOS prompt), read the segment
 * into 1000h, then lay down what DOS writes into a PSP:
 * INT 20h at 0, the segment past the program's memory at 2, the INT 21h stub at
 * 50h, the two default FCBs from the first two words of the tail in upper case,
 * and the CR that ends the tail. The program starts at 1000:0100 with
 * CS = DS = ES = SS = 1000h and SP = FFFEh over a zero word, so that a RET ends
 * it through the INT 20h at offset 0, as under DOS.
 *
 * The services, on INT 20h and INT 21h:
 *   INT 20h, INT 21h AH = 00h   end the program, exit code 0;
 *   INT 21h AH = 4Ch            end the program, exit code AL;
 *   INT 21h AH = 09h            every byte of DS:DX before the "$" through the
 *                               BIOS teletype (INT 10h AH = 0Eh), and to port E9h
 *                               (QEMU's debug console), so that the harness sees
 *                               the bytes themselves, BEL and NUL included;
 *   INT 21h AH = 25h            the vector of interrupt AL set to DS:DX;
 *   INT 21h AH = 35h            the vector of interrupt AL into ES:BX.
 * Any other DOS function stops the run, recorded as such.
 *
 * Where the run stands is kept in four bytes at 0000:0600, which the harness
 * reads through QEMU's monitor: the state (below), the exit code, and AL and AH
 * of an unknown DOS call. Once the program has ended we halt with interrupts on
 * and touch nothing, so the screen stays exactly as the program left it.
 *
 * Built with `gcc -m16 -c` and linked by boot.ld into the 512 bytes of sector 0,
 * at 0000:7C00, where the BIOS loads it.
 */
        .code16
        .text
        .globl  _start

PSP_SEGMENT     = 0x1000
SECTOR_PARAGRAPHS = 512 / 16
MOST_SECTORS    = 0x10000 / 512         /* the whole segment */
TAIL_LENGTH     = 0x80
TAIL_TEXT       = 0x81
MOST_TAIL       = 126
FCB_1           = 0x5C
FCB_2           = 0x6C
DEBUG_CONSOLE   = 0xE9
DRIVE_PARAMETERS = 0x0700               /* a buffer for INT 13h AH = 48h */

STATUS          = 0x0600
STATE_LOADING   = 1                     /* set first; the disk was not read yet */
STATE_RUNNING   = 2                     /* the program has started */
STATE_ENDED     = 3                     /* ended through INT 20h, 21h/00h or 21h/4Ch */
STATE_UNKNOWN   = 4                     /* stopped at a DOS function we do not give */
STATE_DISK      = 5                     /* the disk could not be read */

_start:
        /* Some BIOSes jump to 07C0:0000, others to 0000:7C00. */
        ljmp    $0, $start
start:
        cli
        xor     %ax, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %ss
        mov     $0x7C00, %sp
        sti
        cld
        movl    $STATE_LOADING, STATUS
        mov     %dl, drive              /* the BIOS passes the boot drive in DL */

        /* 80 x 25 text, cleared, the cursor at the top: the screen of a DOS prompt
           after CLS, and what our emulator starts a program with. */
        mov     $0x0003, %ax
        int     $0x10

        /* How many sectors the disk has (EDD), so how many follow this one. */
        mov     $DRIVE_PARAMETERS, %si
        movw    $0x1A, (%si)
        mov     $0x48, %ah
        mov     drive, %dl
        int     $0x13
        jc      disk_error
        mov     0x10(%si), %cx          /* total sectors, low word */
        dec     %cx
        jz      disk_error
        cmp     $MOST_SECTORS, %cx
        ja      disk_error

        /* One sector at a time, each 512 bytes (20h paragraphs) further on. */
        mov     $packet, %si
1:      mov     $0x42, %ah
        mov     drive, %dl
        int     $0x13
        jc      disk_error
        incw    packet_sector
        addw    $SECTOR_PARAGRAPHS, packet_segment
        loop    1b

        /* What DOS writes into the PSP. */
        mov     $PSP_SEGMENT, %ax
        mov     %ax, %ds
        mov     %ax, %es
        movw    $0x20CD, 0              /* INT 20h */
        int     $0x12                   /* KB of conventional memory */
        shl     $6, %ax
        mov     %ax, 2                  /* the segment past ours */
        movw    $0x21CD, 0x50           /* INT 21h, RETF */
        movb    $0xCB, 0x52
        mov     TAIL_LENGTH, %bl
        cmp     $MOST_TAIL, %bl
        jbe     2f
        mov     $MOST_TAIL, %bl
        mov     %bl, TAIL_LENGTH
2:      xor     %bh, %bh
        movb    $0x0D, TAIL_TEXT(%bx)

        /* The default FCBs: drive 0, the name and the extension of a word, in upper
           case and padded with blanks; a word's extension follows its first dot. */
        mov     $TAIL_TEXT, %si
        mov     $FCB_1, %bx
3:      lea     1(%bx), %di
        mov     $11, %cx
        mov     $' ', %al
        rep stosb
4:      lodsb
        cmp     $' ', %al
        je      4b
        cmp     $'\t', %al
        je      4b
        dec     %si
        lea     1(%bx), %di
        mov     $8, %cl
        mov     $'.', %ah
        call    fcb_field
        cmpb    $'.', (%si)
        jne     5f
        inc     %si
        lea     9(%bx), %di
        mov     $3, %cl
        mov     $0x0D, %ah
        call    fcb_field
5:      add     $FCB_2 - FCB_1, %bx
        cmp     $FCB_2, %bx
        jbe     3b

        /* Our services, then the program. */
        xor     %ax, %ax
        mov     %ax, %ds
        movw    $program_end, 0x20 * 4
        mov     %ax, 0x20 * 4 + 2
        movw    $dos, 0x21 * 4
        mov     %ax, 0x21 * 4 + 2
        movb    $STATE_RUNNING, STATUS
        mov     $PSP_SEGMENT, %ax
        cli
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %ss
        xor     %sp, %sp
        push    $0
        sti
        xor     %ax, %ax
        xor     %bx, %bx
        ljmp    $PSP_SEGMENT, $0x100

/* Copies the word at DS:SI to ES:DI, at most CL bytes of it in upper case, up to a
   blank, a tab, CR or AH; SI stops on the byte that ended it. */
fcb_field:
        lodsb
        cmp     $' ', %al
        je      2f
        cmp     $'\t', %al
        je      2f
        cmp     $0x0D, %al
        je      2f
        cmp     %ah, %al
        je      2f
        test    %cl, %cl
        jz      fcb_field
        dec     %cl
        cmp     $'a', %al
        jb      1f
        cmp     $'z', %al
        ja      1f
        sub     $'a' - 'A', %al
1:      stosb
        jmp     fcb_field
2:      dec     %si
        ret

/* INT 21h. */
dos:
        cmp     $0x09, %ah
        je      display_string
        cmp     $0x4C, %ah
        je      exit_code
        cmp     $0x25, %ah
        je      set_vector
        cmp     $0x35, %ah
        je      get_vector
        test    %ah, %ah
        jz      program_end
        mov     %ax, %cs:STATUS + 2
        movb    $STATE_UNKNOWN, %cs:STATUS
        jmp     halt

/* INT 21h AH = 09h: DOS keeps every register but AL, which it sets to "$". The
   teletype's BH is the page (0); BL, the colour, counts in graphics modes only. */
display_string:
        pushal
        cld
        mov     %dx, %si
1:      lodsb
        cmp     $'$', %al
        je      2f
        out     %al, $DEBUG_CONSOLE
        mov     $0x0E, %ah
        mov     $0x0007, %bx
        int     $0x10
        jmp     1b
2:      popal
        mov     $'$', %al
        iret

/* INT 21h AH = 25h and 35h: the interrupt table at 0000:0000, four bytes a vector,
   written with interrupts off, as an INT leaves them. */
set_vector:
        push    %bx
        push    %es
        call    vector_at
        mov     %dx, %es:(%bx)
        mov     %ds, %es:2(%bx)
        pop     %es
        pop     %bx
        iret
get_vector:
        call    vector_at
        les     %es:(%bx), %bx
        iret
vector_at:
        xor     %bx, %bx
        mov     %bx, %es
        mov     %al, %bl
        shl     $2, %bx
        ret

/* INT 20h and INT 21h AH = 00h end with exit code 0, AH = 4Ch with AL. */
program_end:
        xor     %al, %al
exit_code:
        mov     %al, %cs:STATUS + 1
        movb    $STATE_ENDED, %cs:STATUS
        jmp     halt

disk_error:
        movb    $STATE_DISK, STATUS
halt:
        xor     %ax, %ax
        mov     %ax, %ss
        mov     $0x7C00, %sp
        sti
1:      hlt
        jmp     1b

/* The INT 13h AH = 42h packet: one sector from sector 1 on into PSP_SEGMENT:0000,
   moved on by the loop after each read. */
packet:
        .byte   16, 0
        .word   1
        .word   0
packet_segment:
        .word   PSP_SEGMENT
packet_sector:
        .quad   1
drive:
        .byte   0

        .org    510
        .word   0xAA55
