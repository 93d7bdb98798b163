#!/bin/sh
# Runs a test program in a private PID namespace with its own /proc, so that
# the processes it looks for by name are only those its own tests started.
# A shell stays as the namespace's first process and reaps the orphans the
# tests leave behind (a program whose parent ended), which a test program in
# that place would not. --kill-child ends the namespace with this process,
# e.g. when ctest's time-out kills it.
exec unshare --pid --fork --mount-proc --kill-child /bin/sh -c '"$@"; exit $?' sh "$@"
