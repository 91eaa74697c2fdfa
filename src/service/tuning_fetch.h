// Each start asks the configuration server for the tuning values; the answer
// is applied on the fetch thread whenever it arrives, only to the newest
// start's tuning and never to a tuning that is gone.
#ifndef TARSEL_SERVICE_TUNING_FETCH_H
#define TARSEL_SERVICE_TUNING_FETCH_H

#include <cstdint>
#include <functional>
#include <memory>

#include "config/remote_config.h"
#include "service/tuning.h"
#include "service/tuning_source.h"
#include "util/mutex.h"

namespace tarsel {

class TuningFetch {
public:
    using Apply = TuningSource::Apply;

    TuningFetch(Tuning& tuning, std::unique_ptr<TuningSource> source);
    // Detaches, then cancels a fetch in flight without waiting for it.
    ~TuningFetch();

    TuningFetch(const TuningFetch&) = delete;
    TuningFetch& operator=(const TuningFetch&) = delete;

    // Logs the request and asks the source; an older start's answer no
    // longer applies.
    void Start();
    // From here on no answer is applied. Waits for an apply in progress.
    void Detach();

private:
    // What a fetch thread holds: cleared by Detach under the lock every apply
    // step holds, so no value lands on a tuning that is gone.
    struct Liveness {
        Mutex mutex;
        Tuning* tuning GUARDED_BY(mutex) = nullptr;
        // Counts the starts' fetches; only the newest one's answer applies.
        uint64_t generation GUARDED_BY(mutex) = 0;
    };
    // Re-reads the tuning after every line: a log callback may destroy it.
    static void ApplyTo(Liveness& liveness, uint64_t generation, const RemoteConfig& config);

    std::shared_ptr<Liveness> m_liveness;
    // Declared last: destroyed first, it cancels the fetch in flight.
    std::unique_ptr<TuningSource> m_source;
};

}  // namespace tarsel

#endif  // TARSEL_SERVICE_TUNING_FETCH_H
