// The drawing and font libraries (cairo, pixman, glib, pango, harfbuzz, fontconfig, freetype) are not
// built with the sanitizers: they hand memory between threads through their
// own lock-free pools and synchronise pango's helper threads with primitives
// ThreadSanitizer cannot see, and fontconfig keeps its font caches until exit.
// Reports from inside them are not about our code; our own data is still
// checked, and the threads test compares every thread's pixels.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libcairo.so\n"
           "race:libfontconfig.so\n"
           "race:libpangoft2-1.0.so\n"
           "race:libpango-1.0.so\n"
           "race:libglib-2.0.so\n"
           "race:libharfbuzz.so\n"
           "race:libpixman-1.so\n"
           "race:libfreetype.so\n";
}

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
