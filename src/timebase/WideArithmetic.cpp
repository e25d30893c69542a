// FIXME: filled in with the arithmetic layer.
