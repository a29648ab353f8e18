#pragma once
// The inotify instances of this process's file watches. Closing an instance makes the kernel
// retire it before close returns (about a fifth of a millisecond here), which a store's release
// would pay on its caller's thread, at every restart of the plug-in; so an instance a watch is done
// with is kept, emptied of its watches and events, for the next watch of the process. A process
// made by fork never uses the instances it inherited (its parent still reads them): it lets go of
// its copies and makes its own. Any thread.
namespace mivo::internal::inotify_instances {

/// An instance with no watch and no pending event (non-blocking, close-on-exec); -1 when none can
/// be made (errno says why).
[[nodiscard]] int take();

/// Gives back an instance from take() whose watches were all removed: its pending events are
/// read and dropped, and it is kept for the next take(), or closed when enough are kept.
void give(int instance);

} // namespace mivo::internal::inotify_instances
