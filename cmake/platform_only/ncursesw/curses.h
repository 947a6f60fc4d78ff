// Only the platform's rooms talk to the terminal, the serial device and the waits.
#error "<ncursesw/curses.h> belongs to term/: use a term/ header instead"
