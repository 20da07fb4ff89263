#pragma once

#include <unistd.h>

namespace platform {

/// The calling thread's own State, made on first use, one per type (name a type of your own).
/// Another thread's is destroyed when that thread ends; the main thread's never is, so whatever
/// runs while the program ends finds it whole: exit() destroys the calling thread's thread_local
/// objects first, newest first, before the steps a program runs at a lost display and before
/// any exit handler that may still reach it.
template <typename State> State& ThreadState()
{
    // A plain pointer: exit() has nothing of it to destroy.
    thread_local State* state = nullptr;
    if (!state) {
        state = new State();
        if (::gettid() != ::getpid()) {
            struct Owner {
                ~Owner()
                {
                    delete state;
                    state = nullptr;
                }
            };
            thread_local Owner owner;
            (void)owner;
        }
    }
    return *state;
}

} // namespace platform
