// cpu_wide.h - whether this processor has the 32-byte compares (AVX2) that the wide text scans
// use; a library asks once, when it is loaded, and takes the 16-byte or byte path otherwise.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
static inline bool cpu_has_wide_compares()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif
