/*
 * Blinks the LED on PB5 (pin 13 of an Arduino Uno) once a second, on an
 * ATmega328 running from its internal 8 MHz oscillator (fuses $E2/$D9/$FD).
 *
 * Build it into the Intel HEX file beside it:
 *
 *   avr-gcc -mmcu=atmega328 -Os -DF_CPU=8000000UL -o blink.elf blink.c
 *   avr-objcopy -O ihex -R .eeprom blink.elf blink-atmega328.hex
 *
 * The signature block below is what the ZEMBO box, the fixtures' bootloader
 * and zembo-cli read from the image: device type, processor, version, fuses,
 * how the bootloader programs it, and the title the box shows. An image
 * needs one before `zembo-cli patch` (or the window "Bootloader-Daten
 * anfuegen") can change its fields; the patcher only fills in a block that
 * is there. Reserve it once in the source, then patch the built image.
 */
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <util/delay.h>

struct signature_block {
    unsigned char reserved[2];    /* 0, 0 */
    unsigned char erase_time;     /* s, for generic CPUs */
    unsigned char page_prog_time; /* ms per page, for generic CPUs */
    unsigned char page_len;       /* bytes for AVR processors */
    unsigned char baud_code;      /* 0 9600, 1 19200, 2 38400, 3 57600, 4 115200 */
    unsigned char version_minor;
    unsigned char device_type; /* the model number fixtures answer to */
    unsigned char magic[3];    /* $A5 $55 $07 */
    unsigned char version_major;
    unsigned char processor; /* processor code, 34 = ATmega328 */
    unsigned char fuse_low, fuse_high, fuse_ext;
    /* The title, ended by $00; its room is all the patcher may use, so keep
       20 characters and three $00. */
    char title[23];
};

__attribute__((used)) static const struct signature_block signature PROGMEM = {
    {0, 0}, 3, 50, 64, 0, 0, 7, {0xA5, 0x55, 0x07}, 2, 34, 0xE2, 0xD9, 0xFD, "Blink 1 Hz",
};

int main(void) {
    DDRB |= 1 << PB5;
    for (;;) {
        PINB = 1 << PB5; /* writing 1 to PINx toggles the pin */
        _delay_ms(500);
    }
}
