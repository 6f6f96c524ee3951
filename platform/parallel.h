#pragma once
// Work shared out between threads. The bodies write only what their own index owns, so
// results are the same bits for every thread count.

#include <functional>

namespace zor {

// The threads a piece of work may use: 0 (the default) means one per core, 1 runs everything
// on the calling thread. The runner's --threads and the window's profile set it for the
// process.
void setWorkerThreads(int threads);
int workerThreads();

// Calls body(index) once for every index in [0, count), on up to workerThreads() threads, the
// calling one among them, and returns when all are done. A call from inside a body runs its
// indices on that body's thread. When no further thread can be started the remaining indices
// run on the threads there are. An exception from a body is rethrown here once all are done.
// The bodies see the caller's folder listing (platform/file_lookup.h). The helper threads are
// kept for the next call; a call while another caller's work has them starts threads of its
// own.
void parallelFor(int count, const std::function<void(int)>& body);

// Work whose results are taken in order: for every index in [0, count), form(index, slot)
// runs on one of up to workerThreads() threads into storage `slot` (in [0, slots), the
// caller's), which is the index's alone until take(index, slot) has run; the takes run one at
// a time, in index order, each as soon as its index and every earlier one are formed. A thread
// that finds no free slot waits for one, so about two slots per thread keep a slow index from
// holding up the others. A take that returns false ends the work: no later index is taken.
// report(end) runs on the calling thread only, with the count of indices taken so far,
// whenever that has grown (at the latest before the return), for progress and messages in
// index order. Returns the count of indices taken.
int parallelInOrder(int count, int slots, const std::function<void(int, int)>& form,
                    const std::function<bool(int, int)>& take,
                    const std::function<void(int)>& report);

}  // namespace zor
