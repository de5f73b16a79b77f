; A 32 KB Konami SCC cartridge that keeps the whole machine busy, for the emulator benchmark:
; every frame it sweeps the three PSG tones and their envelope, rewrites the SCC's waveform,
; periods and volumes, moves 32 sprites in SCREEN 5 and runs VDP commands (a fill and a
; copy) while the CPU waits for the next frame in a loop.
        include "../../tests/fixtures/sound_cartridge.inc"

start:  di
        im 1
        ld sp, 0xF380
        call page2_as_page1     ; the SCC window at 0x9800
        call screen5
        ld a, 7
        ld e, 0xB8              ; tones on, noise off
        call psg
        ld a, 11
        ld e, 0x40
        call psg
        ld a, 12
        ld e, 0x01
        call psg
        ld a, 13
        ld e, 14                ; triangle envelope
        call psg
        ld a, 0x1F
        ld (0x988F), a          ; SCC: all five channels on
        xor a
        ld (frame), a

main:   call wait_frame
        ld a, (frame)
        inc a
        ld (frame), a
        call sweep_psg
        call reload_scc
        call move_sprites
        call vdp_fill
        call vdp_copy
        jr main

; Waits for the vertical retrace: bit 7 of status register 0.
wait_frame:
        in a, (0x99)
        and 0x80
        jr z, wait_frame
        ret

; Writes A to VDP register E.
vdp_reg:
        out (0x99), a
        ld a, e
        or 0x80
        out (0x99), a
        ret

screen5:
        ld hl, mode_regs
        ld b, 12
.loop:  ld a, (hl)
        inc hl
        ld e, (hl)
        inc hl
        call vdp_reg
        djnz .loop
        ret

; Register values for SCREEN 5 with sprites (attributes at 0x7600, patterns at 0x7800).
mode_regs:
        db 0x06, 0, 0x40, 1, 0x1F, 2, 0xEF, 5, 0x0F, 6, 0x00, 11
        db 0x00, 8, 0x80, 9, 0x00, 15, 0x00, 14, 0x00, 7, 0x08, 8

sweep_psg:
        ld a, (frame)
        ld e, a
        xor a
        call psg                ; tone A fine
        ld a, (frame)
        add a, 85
        ld e, a
        ld a, 2
        call psg                ; tone B fine
        ld a, (frame)
        cpl
        ld e, a
        ld a, 4
        call psg                ; tone C fine
        ld a, 1
        ld e, 1
        call psg
        ld a, 3
        ld e, 2
        call psg
        ld a, 5
        ld e, 0
        call psg
        ld a, 8
        ld e, 0x10              ; A on the envelope
        call psg
        ld a, 9
        ld e, 12
        call psg
        ld a, 10
        ld e, 10
        call psg
        ret

; Channel 1's waveform shifted by the frame number, and all periods and volumes.
reload_scc:
        ld a, (frame)
        ld b, 32
        ld hl, 0x9800
.wave:  ld (hl), a
        add a, 23
        inc hl
        djnz .wave
        ld a, (frame)
        ld hl, 0x9880
        ld b, 5
.period:
        ld (hl), a
        inc hl
        ld (hl), 1
        inc hl
        add a, 40
        djnz .period
        ld hl, 0x988A
        ld b, 5
        ld a, 15
.volume:
        ld (hl), a
        inc hl
        dec a
        djnz .volume
        ret

; 32 sprites on a diagonal that moves with the frame.
move_sprites:
        ld a, 1                 ; VRAM 0x07600: R14 = 1 (A16..A14), then address 0x3600
        ld e, 14
        call vdp_reg
        ld a, 0x00
        out (0x99), a
        ld a, 0x76
        out (0x99), a
        ld a, (frame)
        ld c, a
        ld b, 32
.sprite:
        ld a, c
        and 0x7F
        out (0x98), a           ; y
        add a, b
        out (0x98), a           ; x
        ld a, b
        out (0x98), a           ; pattern
        xor a
        out (0x98), a
        ld a, c
        add a, 5
        ld c, a
        djnz .sprite
        ret

; Waits until the command engine is idle: bit 0 of status register 2.
vdp_idle:
        ld a, 2
        ld e, 15
        call vdp_reg
.wait:  in a, (0x99)
        rrca
        jr c, .wait
        xor a
        ld e, 15
        call vdp_reg
        ret

; HMMV: a 128 x 64 rectangle of the frame's colour.
vdp_fill:
        call vdp_idle
        ld a, 36
        ld e, 17
        call vdp_reg            ; indirect from R36 on
        ld hl, fill_args
        ld b, 8
.args:  ld a, (hl)
        out (0x9B), a
        inc hl
        djnz .args
        ld a, (frame)
        out (0x9B), a           ; R44: colour
        ld a, 0
        out (0x9B), a           ; R45: argument
        ld a, 0xC0
        out (0x9B), a           ; R46: HMMV
        ret
fill_args:
        db 16, 0, 32, 0, 128, 0, 64, 0  ; R36-R43: x, y, width, height

; LMMM: copies the rectangle 96 pixels to the right with XOR.
vdp_copy:
        call vdp_idle
        ld a, 32
        ld e, 17
        call vdp_reg            ; indirect from R32 on
        ld hl, copy_args
        ld b, 15
.args2: ld a, (hl)
        out (0x9B), a
        inc hl
        djnz .args2
        ret
copy_args:
        db 16, 0, 32, 0          ; source x, y
        db 112, 0, 100, 0        ; destination x, y
        db 128, 0, 64, 0         ; size
        db 0, 0, 0x93            ; colour, argument, LMMM XOR

frame:  equ 0xE000

        ds 0xC000 - $, 0xFF
