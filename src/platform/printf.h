// The compiler's check of printf-like arguments, as each system's C
// library formats them.
#ifndef VELMORA_PLATFORM_PRINTF_H_
#define VELMORA_PLATFORM_PRINTF_H_

// Checks the arguments of a printf-like function. GCC for Windows takes
// plain printf for Microsoft's, which lacks %zu; clang knows no gnu_printf.
#if defined(__MINGW32__) && !defined(__clang__)
#define VELMORA_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define VELMORA_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

#endif  // VELMORA_PLATFORM_PRINTF_H_
