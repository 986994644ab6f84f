#pragma once

namespace start_slices {

// Which sanitizer the build runs under: its code runs several times slower.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZK_START_SLICES_TSAN 1
#endif
#if __has_feature(address_sanitizer)
#define ZK_START_SLICES_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ZK_START_SLICES_TSAN 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZK_START_SLICES_ASAN 1
#endif

#if defined(ZK_START_SLICES_TSAN)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#if defined(ZK_START_SLICES_TSAN) || defined(ZK_START_SLICES_ASAN)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif

} // namespace start_slices
