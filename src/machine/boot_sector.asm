; The boot program that formatting writes into every boot sector, at offset 0x1E.
; The disk ROM loads the boot sector at 0xC000 and calls 0xC01E: first with carry clear
; (nothing to do yet), then with carry set when the disk system is ready to start DOS.
; It then loads "MSXDOS  SYS" at 0x0100 through the disk system and runs it; when that
; fails it says so, waits for a key and tries again.

bdos            equ 0F37Dh
fcb_size        equ 37
fcb_name_size   equ 12              ; drive byte and the 8 + 3 name
fcb_record_size equ 14
dos_start       equ 0100h
dos_max_size    equ 3F00h           ; up to the disk system's own page

f_console_in    equ 08h             ; console input without echo
f_print         equ 09h             ; print a '$'-terminated text
f_open          equ 0Fh
f_set_dta       equ 1Ah
f_block_read    equ 27h

                org 0C01Eh
boot:           ret nc

try_again:      ld hl, dos_file     ; a fresh file control block for every try
                ld de, fcb
                ld bc, fcb_name_size
                ldir
                xor a
                ld b, fcb_size - fcb_name_size
clear_fcb:      ld (de), a
                inc de
                djnz clear_fcb

                ld de, fcb
                ld c, f_open
                call bdos
                or a
                jr nz, failed

                ld de, dos_start
                ld c, f_set_dta
                call bdos
                ld hl, 1            ; one-byte records: the block read counts bytes
                ld (fcb + fcb_record_size), hl
                ld de, fcb
                ld hl, dos_max_size
                ld c, f_block_read
                call bdos
                ld a, h             ; HL = bytes read; an empty file does not start
                or l
                jr z, failed
                jp dos_start

failed:         ld de, boot_error
                ld c, f_print
                call bdos
                ld c, f_console_in
                call bdos
                jr try_again

boot_error:     db "Boot error", 13, 10, "Press any key for retry", 13, 10, "$"
dos_file:       db 0, "MSXDOS  SYS"
fcb:            ds fcb_size
