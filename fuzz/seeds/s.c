/* The ELF seeds of the fuzz target elf: a small ATmega8 program with EEPROM data.
   tools/fuzz.sh builds it with avr-gcc into s.elf and strips a copy into s-stripped.elf. */
#include <avr/eeprom.h>
#include <stdint.h>

uint8_t e[4] EEMEM = {1, 2, 3, 4};

int main(void)
{
    volatile uint16_t i = 0;
    for (;;)
        i++;
}
