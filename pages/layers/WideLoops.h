#pragma once

// The split's page-wide loops, built twice on x86-64: for the baseline every
// such processor has, and for AVX2, which the loader picks where the
// processor has it. The baseline cannot load three-byte pixels or multiply
// 32-bit lanes in its vectors, so those loops would run a pixel at a time.
// Under the address sanitizer, one build: its checks are what is wanted.
#if defined(__SANITIZE_ADDRESS__)
#define KORVI_ONE_BUILD_OF_LOOPS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVI_ONE_BUILD_OF_LOOPS 1
#endif
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(KORVI_ONE_BUILD_OF_LOOPS)
#define KORVI_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define KORVI_WIDE_LOOPS
#endif
