// Only platform/ talks to the terminal, the serial device and the waits.
#error "<termios.h> belongs to platform/: use a platform/ header instead"
