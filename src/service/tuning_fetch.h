// Each start asks the configuration server for the tuning values; the answer
// is applied on the fetch thread whenever it arrives, only to the newest
// start's tuning and never to a tuning that is gone.
#ifndef TARSEL_SERVICE_TUNING_FETCH_H
#define TARSEL_SERVICE_TUNING_FETCH_H

#include <cstdint>
#include <functional>
#include <memory>

#include "config/remote_config.h"
#include "config/remote_config_client.h"
#include "service/tuning.h"
#include "util/mutex.h"

namespace tarsel {

class TuningFetch {
public:
    // Applies an answer as the newest start's, on the calling thread.
    using Apply = std::function<void(const RemoteConfig&)>;
    // Stands in for the server (tests, an offline host tool): called by each
    // start on the starting thread instead of the request.
    using Fetcher = std::function<void(const Apply& apply)>;

    explicit TuningFetch(Tuning& tuning);
    // Detaches, then cancels and waits for a fetch in flight.
    ~TuningFetch();

    TuningFetch(const TuningFetch&) = delete;
    TuningFetch& operator=(const TuningFetch&) = delete;

    // Logs the request and sends it; an older start's answer no longer applies.
    void Start();
    void SetFetcher(Fetcher fetcher) { m_fetcher = std::move(fetcher); }
    // From here on no answer is applied. Waits for an apply in progress.
    void Detach();
    // Applies an answer as the newest start's answer.
    void ApplyNewest(const RemoteConfig& config);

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
    Fetcher m_fetcher;
    // Declared last: destroyed first, it cancels and joins the fetch threads.
    std::unique_ptr<RemoteConfigClient> m_client;
};

}  // namespace tarsel

#endif  // TARSEL_SERVICE_TUNING_FETCH_H
