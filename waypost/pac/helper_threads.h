// The engine's helper work on threads started when there is work for them.
//
// SpiderMonkey's own pool starts a thread per processor (up to eight here)
// when the first context is made, so that a process answering one URL
// spends more on starting and reaping threads that never run anything than
// on its script. Given a pool of its own, the engine hands work over through
// a callback instead: this pool starts a thread when a task finds none
// waiting, up to the same number, and keeps it for the next task.
#ifndef WAYPOST_PAC_HELPER_THREADS_H_
#define WAYPOST_PAC_HELPER_THREADS_H_

namespace waypost::pac {

// Hands the engine's helper tasks to this pool. Once, after JS_Init and
// before the first context.
void RunEngineHelpersOnDemand();

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_HELPER_THREADS_H_
