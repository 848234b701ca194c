// Nothing to compile: the object library that carries a precompiled header needs one file.
