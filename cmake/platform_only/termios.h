// Only the platform's rooms talk to the terminal, the serial device and the waits.
#error "<termios.h> belongs to term/ and serial/: use one of their headers instead"
