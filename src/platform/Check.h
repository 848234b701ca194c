// Checks that state a contract in code. `ZR_CHECK` is always on: a broken invariant that
// would corrupt data or memory ends the process with the condition, file and line. `ZR_DCHECK`
// and the thread checks are on in debug and sanitizer trees (no NDEBUG) and cost nothing in
// release trees; use them where a comment would otherwise say "main thread only" or
// "runs on queue Q".
#pragma once

namespace zr::platform {

/// Writes "check failed: <what> at <file>:<line>" to standard error and aborts.
[[noreturn]] void checkFailed(const char* what, const char* file, int line);
/// Whether the calling thread is the process's main thread (cached per thread).
bool checkIsMainThread();

}  // namespace zr::platform

#define ZR_CHECK(cond) ((cond) ? static_cast<void>(0) : ::zr::platform::checkFailed(#cond, __FILE__, __LINE__))

#if !defined(NDEBUG) || defined(ZR_DCHECK_ALWAYS_ON)
#define ZR_DCHECK_IS_ON 1
#define ZR_DCHECK(cond) ZR_CHECK(cond)
#else
#define ZR_DCHECK_IS_ON 0
// The condition is compiled (so it stays valid code) but never evaluated.
#define ZR_DCHECK(cond) static_cast<void>(sizeof(static_cast<bool>(cond)))
#endif

/// The calling thread is the main thread (UI entry points, screens, the main run loop's owners).
#define ZR_DCHECK_MAIN_THREAD() ZR_DCHECK(::zr::platform::checkIsMainThread())
/// The calling thread runs a block of `queue` (a `DispatchQueue` pointer; holds inside nested sync).
#define ZR_DCHECK_ON_QUEUE(queue) ZR_DCHECK((queue)->isCurrent())
