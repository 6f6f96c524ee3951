#pragma once
// ZOR_WIDE_VECTORS before a hot kernel: where the compiler can, it also builds a version with
// wider vectors and picks it at run time. Without fused multiply-add, so both versions give
// the same values to the last bit.

// Not under ThreadSanitizer, whose runtime is not up yet when the loader runs the version
// picker.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define ZOR_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define ZOR_WIDE_VECTORS
#endif
