/*
 * Blinks the LED on PB5 (pin 13 of an Arduino Uno) on an ATmega328 running
 * from its internal 8 MHz oscillator, at the pace kept in its EEPROM. The
 * ELF file avr-gcc links from it carries every memory of the chip: the
 * program, the EEPROM (.eeprom), the fuses (.fuse), the lock byte (.lock)
 * and the chip it was built for (.signature), for trying zembo-cli's ELF,
 * EEPROM and backup commands.
 *
 * Build it into the ELF file beside it:
 *
 *   avr-gcc -mmcu=atmega328 -Os -DF_CPU=8000000UL -o blink-atmega328.elf blink_eeprom.c
 */
#include <avr/eeprom.h>
#include <avr/fuse.h>
#include <avr/io.h>
#include <avr/lock.h>
#include <avr/signature.h>
#include <util/delay.h>

/* Internal 8 MHz RC oscillator without the divider, serial programming on,
   brown-out detection at 2.7 V. */
FUSES = {.low = 0xE2, .high = 0xD9, .extended = 0xFD};

/* No lock: the chip stays readable, so that it can be verified, read back
   and backed up. */
LOCKBITS = LB_MODE_1;

/* Half the blink period in steps of 10 ms, and a note for whoever reads the
   EEPROM back. */
uint8_t EEMEM half_period = 50;
char EEMEM note[] = "ZEMBO example: blink pace";

int main(void) {
    const uint8_t steps = eeprom_read_byte(&half_period);
    DDRB |= 1 << PB5;
    for (;;) {
        PINB = 1 << PB5; /* writing 1 to PINx toggles the pin */
        for (uint8_t i = 0; i < steps; ++i) {
            _delay_ms(10);
        }
    }
}
