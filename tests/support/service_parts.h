// Services built with the test's own parts, through the constructor the
// export uses: a stand-in for the configuration server, the pass floor, and
// the monitor's state kept by the test to read.
#ifndef TARSEL_TESTS_SUPPORT_SERVICE_PARTS_H
#define TARSEL_TESTS_SUPPORT_SERVICE_PARTS_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "api/service_handle.h"
#include "service/service_options.h"
#include "service/tuning_source.h"

namespace tarsel_test {

using Answer = std::function<void(const tarsel::TuningSource::Apply&)>;

// Answers each start on the starting thread; an empty answer, or one that
// calls nothing, leaves the start's own values.
class AnswerSource final : public tarsel::TuningSource {
public:
    explicit AnswerSource(Answer answer) : m_answer(std::move(answer)) {}
    void Fetch(Apply apply) override {
        if (m_answer) m_answer(apply);
    }

private:
    Answer m_answer;
};

// The defaults with answer in place of the server and the given floor; the
// state is options.state.
inline tarsel::ServiceOptions OptionsWith(Answer answer = {}, int32_t minimumPassInterval = 0) {
    tarsel::ServiceOptions options = tarsel::DefaultServiceOptions();
    options.tuningSource = std::make_unique<AnswerSource>(std::move(answer));
    options.minimumPassInterval = minimumPassInterval;
    return options;
}

// The system's threads, but the next *refusals starts are refused with the
// error of a system out of threads.
inline tarsel::ThreadStarter RefusingThreads(std::shared_ptr<std::atomic<int>> refusals) {
    return [refusals](std::function<void()> body) {
        for (int left = refusals->load(); left > 0;) {
            if (refusals->compare_exchange_weak(left, left - 1)) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again),
                    "thread start refused");
            }
        }
        return std::thread(std::move(body));
    };
}

// A handle as CreateTarselService makes one, built with options; ended by
// DestroyTarselService or delete like any other.
inline ITarselService* CreateServiceWith(tarsel::ServiceOptions options) {
    return new tarsel::ServiceHandle(std::move(options));
}

}  // namespace tarsel_test

#endif  // TARSEL_TESTS_SUPPORT_SERVICE_PARTS_H
