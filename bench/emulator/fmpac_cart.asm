; A 16 KB cartridge that keeps the FM-PAC busy, for the emulator benchmark. Every eighth
; frame it keys new notes, with changing instruments and octaves, on all nine melody
; channels; every 128 frames it switches the rhythm section on or off: while it is on,
; channels 6 to 8 are the five drums, struck in a changing pattern on every eighth frame, and
; the notes change on channels 0 to 5 only.
        include "../../tests/fixtures/sound_cartridge.inc"

start:  di
        im 1
        ld sp, 0xF380
        xor a
        ld (frame), a
        out (0x99), a           ; R9 = 0: 60 Hz, whatever the BIOS chose
        ld a, 0x89
        out (0x99), a

main:   ei
        halt
        di
        ld a, (frame)
        inc a
        ld (frame), a
        and 0x7F
        call z, switch_rhythm
        ld a, (frame)
        and 7
        call z, play_step
        jr main

; The rhythm section on in odd stretches of 128 frames, off in even ones. Switched on, the
; drums get back their own pitches, which the melody of channels 6 to 8 has overwritten.
switch_rhythm:
        ld a, (frame)
        and 0x80
        ld hl, drum_setup
        call nz, opll_writes
        ld a, (frame)
        and 0x80
        rrca
        rrca                    ; 0x20 when on
        ld e, a
        ld a, 0x0E
        jp opll

; New notes on the melody channels, and the drums when the rhythm section is on.
play_step:
        ld a, (frame)
        rrca
        rrca
        rrca
        and 0x1F
        ld (step), a
        ld c, 0                 ; channel
        ld a, (frame)
        and 0x80
        ld b, 9
        jr z, .notes
        ld b, 6
.notes: push bc
        call key_note
        pop bc
        inc c
        djnz .notes
        ld a, (frame)
        and 0x80
        ret z
        ld a, 0x0E              ; drums released, then struck
        ld e, 0x20
        call opll
        ld a, (step)
        and 7
        ld hl, drum_patterns
        call index
        or 0x20
        ld e, a
        ld a, 0x0E
        jp opll

; Channel C: key off, instrument and volume, then the step's note keyed on again.
key_note:
        ld a, 0x20
        add a, c
        ld e, 0
        call opll               ; key off
        ld a, (step)
        add a, c
        and 0x0F
        jr nz, .instrument
        inc a                   ; instruments 1..15
.instrument:
        rlca
        rlca
        rlca
        rlca
        ld e, a
        ld a, c
        and 3
        or e
        ld e, a                 ; volume 0..3
        ld a, 0x30
        add a, c
        call opll
        ; note: (step + 5 * channel) mod 12
        ld a, c
        add a, a
        add a, a
        add a, c
        ld e, a
        ld a, (step)
        add a, e
.mod12: cp 12
        jr c, .note
        sub 12
        jr .mod12
.note:  add a, a
        ld hl, f_numbers
        call index
        ld e, a
        ld a, 0x10
        add a, c
        call opll               ; F-number, low 8 bits
        inc hl
        ld d, (hl)              ; F-number bit 8
        ld a, c                 ; octave 3 + channel mod 3
.mod3:  cp 3
        jr c, .block
        sub 3
        jr .mod3
.block: add a, 3
        add a, a
        or d
        or 0x10                 ; key on
        ld e, a
        ld a, 0x20
        add a, c
        jp opll

; A = (HL + A), with HL left there.
index:  add a, l
        ld l, a
        ld a, 0
        adc a, h
        ld h, a
        ld a, (hl)
        ret


; The drums' pitches and volumes.
drum_setup:
        db 0x16, 0x20, 0x17, 0x50, 0x18, 0xC0
        db 0x26, 0x05, 0x27, 0x05, 0x28, 0x01
        db 0x36, 0x00, 0x37, 0x11, 0x38, 0x21
        db 0xFF

drum_patterns:                  ; bass drum 0x10, snare 0x08, tom 0x04, cymbal 0x02, hi-hat 0x01
        db 0x11, 0x01, 0x09, 0x03, 0x15, 0x01, 0x0B, 0x1F

f_numbers:                      ; C to B, low byte and bit 8
        dw 172, 181, 192, 204, 216, 229, 242, 257, 272, 288, 305, 323

frame:  equ 0xE000
step:   equ 0xE001

        ds 0x8000 - $, 0xFF
