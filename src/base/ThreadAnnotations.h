// Locking contracts that Clang checks (-Wthread-safety): which mutex guards which members, and
// which functions expect it held or not held. Other compilers see nothing. Use them through
// base/Mutex.h, whose Mutex and MutexLock carry the capability the analysis follows.
#pragma once

#if defined(__clang__)
#define THREAD_ANNOTATION(x) __attribute__((x))
#else
#define THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(name) THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock for their lifetime (or until released early).
#define SCOPED_CAPABILITY THREAD_ANNOTATION(scoped_lockable)
// The member is read and written only with the mutex held.
#define GUARDED_BY(mutex) THREAD_ANNOTATION(guarded_by(mutex))
// What the member points to is used only with the mutex held.
#define PT_GUARDED_BY(mutex) THREAD_ANNOTATION(pt_guarded_by(mutex))
// The caller holds the mutex.
#define REQUIRES(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller does not hold the mutex (the function takes it).
#define EXCLUDES(...) THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes the mutex and returns with it held.
#define ACQUIRE(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The function releases the mutex, which the caller held.
#define RELEASE(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// For code the analysis cannot follow (fork handlers that lock in one function and unlock in
// another); each use says why.
#define NO_THREAD_SAFETY_ANALYSIS THREAD_ANNOTATION(no_thread_safety_analysis)
