/*
 * A stand-in for the ZEMBO box's firmware, only for trying the firmware
 * update ("ZEMBO  update", `zembo-cli update`) against the virtual box. It
 * does nothing but carry the version marker $A5 $AA $55 31, which the
 * virtual box reports as its firmware version once the update has run.
 * NEVER load it into a real box: it is not the box's firmware.
 *
 * The update takes only files whose name begins with ZEMBO2_V or ZEMBO3_V:
 *
 *   avr-gcc -mmcu=atmega328 -Os -o stand_in.elf zembo2_v31_stand_in.c
 *   avr-objcopy -O ihex -R .eeprom stand_in.elf ZEMBO2_V31_virtual-box-only.hex
 */
#include <avr/pgmspace.h>

__attribute__((used)) static const unsigned char version_marker[] PROGMEM = {0xA5, 0xAA, 0x55, 31};

int main(void) {
    for (;;) {
    }
}
