// Only platform/ talks to the terminal, the serial device and the waits.
#error "<poll.h> belongs to platform/: use a platform/ header instead"
