// FIXME: placeholder until the shell's own sources arrive.
