// Only the platform's rooms talk to the terminal, the serial device and the waits.
#error "<sys/poll.h> belongs to runtime/: join the one wait through runtime/wait.h instead"
