#pragma once

// Whether this build runs under AddressSanitizer or ThreadSanitizer. A sanitized build runs
// several times slower and keeps shadow memory of its own: tests that bound time widen their
// bounds there, and those that bound memory leave that check out.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool sanitizedBuild = true;
#else
inline constexpr bool sanitizedBuild = false;
#endif
#else
inline constexpr bool sanitizedBuild = false;
#endif
