// FIXME: the real machine on Linux.
