// Font configuration keeps caches that it never frees; they are not leaks of
// this program, so the leak checker of the sanitizer build passes over them.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
