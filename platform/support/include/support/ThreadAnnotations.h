#pragma once
// Lock annotations that clang's -Wthread-safety checks at compile time: which lock guards a
// member, which locks a function needs, takes or gives back. Every other compiler sees nothing.
//
//   class CAPABILITY("mutex") Mutex { void lock() ACQUIRE(); void unlock() RELEASE(); };
//   int m_count GUARDED_BY(m_lock) = 0;
//   void bumpLocked() REQUIRES(m_lock);   // the caller holds m_lock
//   void bump() EXCLUDES(m_lock);         // takes m_lock itself
//
// NO_THREAD_SAFETY_ANALYSIS is for the few correct patterns the analysis cannot follow (a lock
// taken on one condition, a lock handed over between threads); each use says why.

#if defined(__clang__)
#define CHS_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CHS_THREAD_ANNOTATION(x)
#endif

/// A type whose objects are locks; the text names the kind in warnings ("mutex").
#define CAPABILITY(x) CHS_THREAD_ANNOTATION(capability(x))
/// A guard object: takes locks in its constructor and gives them back in its destructor.
#define SCOPED_CAPABILITY CHS_THREAD_ANNOTATION(scoped_lockable)

/// The member is read and written only while the lock is held.
#define GUARDED_BY(x) CHS_THREAD_ANNOTATION(guarded_by(x))
/// What the pointer member points at is read and written only while the lock is held.
#define PT_GUARDED_BY(x) CHS_THREAD_ANNOTATION(pt_guarded_by(x))

/// The caller holds these locks (exclusively, or at least shared).
#define REQUIRES(...) CHS_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) CHS_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))

/// The function takes these locks (none named: the object itself) and returns holding them.
#define ACQUIRE(...) CHS_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) CHS_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
/// The function gives these locks back (none named: the object itself).
#define RELEASE(...) CHS_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) CHS_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
/// Gives back a lock held either way, exclusive or shared.
#define RELEASE_GENERIC(...) CHS_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
/// The function takes the lock only when it returns the given value.
#define TRY_ACQUIRE(...) CHS_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

/// The caller must not hold these locks: the function takes them itself.
#define EXCLUDES(...) CHS_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
/// The function returns a reference to this lock, so that callers can name it.
#define RETURN_CAPABILITY(x) CHS_THREAD_ANNOTATION(lock_returned(x))
/// Tells the analysis that the lock is held here, where it cannot see that.
#define ASSERT_CAPABILITY(x) CHS_THREAD_ANNOTATION(assert_capability(x))
/// Turns the analysis off for one function; say why next to it.
#define NO_THREAD_SAFETY_ANALYSIS CHS_THREAD_ANNOTATION(no_thread_safety_analysis)
