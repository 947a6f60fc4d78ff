// Only platform/ talks to the terminal, the serial device and the waits.
#error "<curses.h> belongs to platform/: use a platform/ header instead"
