// What a service is built with. The export builds the defaults; a program of
// the repo that builds the service itself (the tests, the benchmarks) hands
// in its own parts through the same constructor.
#ifndef TARSEL_SERVICE_SERVICE_OPTIONS_H
#define TARSEL_SERVICE_SERVICE_OPTIONS_H

#include <cstdint>
#include <memory>

#include "service/scene_history.h"
#include "service/tuning.h"
#include "service/tuning_source.h"
#include "util/thread_start.h"

namespace tarsel {

// What the monitor keeps from one pass and one start to the next: the tuning
// values and the history that reads them. Shared, so whoever built it may
// read it beside the service.
struct MonitorState {
    Tuning tuning;
    SceneHistory history{tuning};
};

// Every part is required: start from DefaultServiceOptions() and replace.
struct ServiceOptions {
    // Each start's tuning values.
    std::unique_ptr<TuningSource> tuningSource;
    // The shortest pass period, in whole seconds, of passes that kept or
    // dropped a frame, whatever the interval: at 1, an interval of 0 or below
    // cannot take a core beside the game. 0 runs such passes back to back.
    int32_t minimumPassInterval = 1;
    std::shared_ptr<MonitorState> state;
    // How the worker's thread starts.
    ThreadStarter startThread = SystemThreads();
};

// The configuration server, the floor of one second, a new state and the
// system's threads; startThread starts the worker's and the fetches' threads.
ServiceOptions DefaultServiceOptions(ThreadStarter startThread = SystemThreads());

}  // namespace tarsel

#endif  // TARSEL_SERVICE_SERVICE_OPTIONS_H
