// Only platform/ talks to the terminal, the serial device and the waits.
#error "<ncursesw/curses.h> belongs to platform/: use a platform/ header instead"
