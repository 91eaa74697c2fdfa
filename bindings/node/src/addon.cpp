// The Node-API addon over tarsel's C API. The library calls back on its own
// threads; every call reaches JavaScript through a thread-safe function, so
// listeners run on the JavaScript thread, later, and never inside the
// library. A service's frames go to its JavaScript object, held strongly
// while its monitor runs and weakly otherwise (so a stopped service can be
// collected); the process's log lines go to every environment's dispatcher.
#include <napi.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tarsel/tarsel_c.h"

namespace {

struct FrameCopy {
    int32_t classId;
    int64_t timestamp;
    std::string base64;
};

struct Batch {
    int32_t classId;
    std::vector<FrameCopy> frames;
};

struct LogLine {
    int32_t level;
    std::string message;
};

class Service;

// What a service's thread-safe function calls into: the JavaScript object,
// strongly while the monitor runs (nothing else may hold a running service:
// its listeners are all the host has), weakly otherwise. Freed by the
// function's finaliser, after its queue has drained.
struct FrameTarget {
    Napi::ObjectReference object;
};

void CallFrames(Napi::Env env, Napi::Function, FrameTarget* target, Batch* batch);
using FramesFunction = Napi::TypedThreadSafeFunction<FrameTarget, Batch, CallFrames>;

void CallLog(Napi::Env env, Napi::Function, std::nullptr_t*, LogLine* line);
using LogFunction = Napi::TypedThreadSafeFunction<std::nullptr_t, LogLine, CallLog>;

// How long an environment's end waits for destructions still finishing on
// the library's threads (one asked for while a pass ran, say): they write
// their last lines and free the model as the process goes on to exit.
constexpr int32_t kEndWaitMs = 10000;

// The module's state in one environment (the main thread's or a worker's).
struct ModuleState {
    LogFunction log;
    Napi::FunctionReference dispatchLog;
    // Set once the process is exiting: calls still queued are dropped, since
    // JavaScript can no longer run.
    bool ending = false;
};

bool Ending(Napi::Env env) {
    auto* state = env.GetInstanceData<ModuleState>();
    return state == nullptr || state->ending;
}

// A call into JavaScript that never aborts the process: a failure (JavaScript
// no longer runnable) drops the call, and an exception stays pending for Node
// to report as any callback's would be.
void CallJs(Napi::Env env, napi_value function, napi_value receiver,
            std::initializer_list<napi_value> args) {
    napi_value result;
    napi_call_function(env, receiver, function, args.size(), args.begin(), &result);
}

// The environments the process's log lines go to: the main thread's and each
// worker's that loaded the addon. An environment leaves the list before its
// function is released, so no line reaches a released function. Never
// destroyed: the library's threads may log while the process exits.
struct LogSinks {
    std::mutex mutex;
    std::vector<ModuleState*> states;
};

LogSinks& Sinks() {
    static auto* sinks = new LogSinks();
    return *sinks;
}

Napi::Value ToJs(Napi::Env env, const FrameCopy& frame) {
    Napi::Object object = Napi::Object::New(env);
    object.Set("classId", frame.classId);
    object.Set("timestamp", static_cast<double>(frame.timestamp));
    object.Set("base64", frame.base64);
    return object;
}

void CallFrames(Napi::Env env, Napi::Function, FrameTarget* target, Batch* batch) {
    std::unique_ptr<Batch> owned(batch);
    if (env == nullptr || Ending(env) || target == nullptr || target->object.IsEmpty()) return;
    Napi::Value object = target->object.Value();
    if (!object.IsObject()) return;  // collected
    Napi::Value dispatch = object.As<Napi::Object>().Get("_dispatchFrames");
    if (!dispatch.IsFunction()) return;
    Napi::Array frames = Napi::Array::New(env, owned->frames.size());
    for (uint32_t i = 0; i < owned->frames.size(); ++i) frames.Set(i, ToJs(env, owned->frames[i]));
    // The wrapper catches what listeners throw; anything left is Node's.
    CallJs(env, dispatch, object, {Napi::Number::New(env, owned->classId), frames});
}

void CallLog(Napi::Env env, Napi::Function, std::nullptr_t*, LogLine* line) {
    std::unique_ptr<LogLine> owned(line);
    if (env == nullptr || Ending(env)) return;
    auto* state = env.GetInstanceData<ModuleState>();
    if (state->dispatchLog.IsEmpty()) return;
    CallJs(env, state->dispatchLog.Value(), env.Undefined(),
           {Napi::Number::New(env, owned->level), Napi::String::New(env, owned->message)});
}

// Called by the library on any thread; takes no lock but the list's, and
// queues without blocking.
void OnLog(int32_t level, const char* message, void*) {
    LogSinks& sinks = Sinks();
    std::lock_guard<std::mutex> lock(sinks.mutex);
    for (ModuleState* state : sinks.states) {
        try {
            auto* line = new LogLine{level, message != nullptr ? message : ""};
            if (state->log.NonBlockingCall(line) != napi_ok) delete line;
        } catch (...) {
            // No memory: this environment loses the line, the library nothing.
        }
    }
}

void OnFrames(int32_t classId, const tarsel_frame* frames, size_t count, void* user) {
    auto* function = static_cast<FramesFunction*>(user);
    auto* batch = new Batch{classId, {}};
    try {
        batch->frames.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            batch->frames.push_back({frames[i].class_id, frames[i].timestamp,
                                     std::string(frames[i].base64, frames[i].base64_length)});
        }
    } catch (...) {
        delete batch;
        return;  // no memory: the batch is lost, the host is not
    }
    if (function->NonBlockingCall(batch) != napi_ok) delete batch;
}

struct Shot {
    int32_t code = 1;
    std::string base64;
    std::string message;
};

void OnShot(const char* base64, int32_t, int32_t, int32_t code, const char* message, void* user) {
    auto* shot = static_cast<Shot*>(user);
    shot->code = code;
    if (base64 != nullptr) shot->base64 = base64;
    if (message != nullptr) shot->message = message;
}

Napi::Error TarselError(Napi::Env env, int32_t code, const std::string& message) {
    Napi::Error error = Napi::Error::New(env, message);
    error.Set("code", Napi::Number::New(env, code));
    return error;
}

class Service : public Napi::ObjectWrap<Service> {
public:
    static Napi::Function Define(Napi::Env env) {
        return DefineClass(
            env, "NativeService",
            {InstanceMethod("setTarget", &Service::SetTarget),
             InstanceMethod("bind", &Service::Bind), InstanceMethod("start", &Service::Start),
             InstanceMethod("stop", &Service::Stop), InstanceMethod("shutdown", &Service::Shutdown),
             InstanceMethod("close", &Service::Close),
             InstanceMethod("screenshot", &Service::Screenshot),
             InstanceMethod("speechStarted", &Service::SpeechStarted),
             InstanceMethod("speechStopped", &Service::SpeechStopped),
             InstanceMethod("pendingFrames", &Service::PendingFrames),
             InstanceMethod("resetBossState", &Service::ResetBossState),
             InstanceMethod("setCaptureInterval", &Service::SetCaptureInterval),
             InstanceMethod("setForwardWindows", &Service::SetForwardWindows),
             InstanceMethod("setBackwardWindows", &Service::SetBackwardWindows),
             InstanceMethod("state", &Service::State)});
    }

    explicit Service(const Napi::CallbackInfo& info) : Napi::ObjectWrap<Service>(info) {
        Napi::Env env = info.Env();
        m_service = tarsel_service_create();
        if (m_service == nullptr) {
            TarselError(env, -1, "the service could not be made").ThrowAsJavaScriptException();
            return;
        }
        auto* target = new FrameTarget();
        m_frames =
            FramesFunction::New(env, "tarsel frames", 0, 1, target,
                                [](Napi::Env, void*, FrameTarget* finished) { delete finished; });
        // Only a running monitor keeps the process alive (see Running).
        m_frames.Unref(env);
        m_target = target;
        tarsel_service_set_frame_callback(m_service, &OnFrames, &m_frames);
        // At the environment's end (process.exit included) the service is
        // destroyed first: this hook, added after the function's own, runs
        // before it, so the worker has ended while the function still takes
        // calls.
        m_env = env;
        napi_add_env_cleanup_hook(env, &Service::AtEnvironmentEnd, this);
    }

    ~Service() override { Destroy(); }

    // Destroys the service: its worker has ended when this returns, so the
    // library calls nothing of it again. The JavaScript thread.
    void Destroy() {
        std::lock_guard<std::mutex> lock(m_lifecycle);
        if (m_service == nullptr) return;
        tarsel_service_destroy(m_service);
        m_service = nullptr;
        Running(Napi::Env(m_env), false);
        m_frames.Release();
        napi_remove_env_cleanup_hook(m_env, &Service::AtEnvironmentEnd, this);
    }

private:
    friend class LifecycleWorker;

    static void AtEnvironmentEnd(void* self) { static_cast<Service*>(self)->Destroy(); }

    // A running monitor keeps the process alive and its service uncollected,
    // until it is stopped or closed: the JavaScript object is held strongly
    // then, weakly otherwise. The JavaScript thread.
    void Running(Napi::Env env, bool running) {
        if (running == m_running) return;
        m_running = running;
        if (running) {
            m_frames.Ref(env);
            if (!m_target->object.IsEmpty()) m_target->object.Ref();
        } else {
            m_frames.Unref(env);
            if (!m_target->object.IsEmpty()) m_target->object.Unref();
        }
    }

    tarsel_service* Open(Napi::Env env) {
        if (m_service == nullptr)
            TarselError(env, -1, "the service is closed").ThrowAsJavaScriptException();
        return m_service;
    }

    void SetTarget(const Napi::CallbackInfo& info) {
        m_target->object = Napi::Weak(info[0].As<Napi::Object>());
    }

    Napi::Value Bind(const Napi::CallbackInfo& info) {
        Napi::Env env = info.Env();
        std::lock_guard<std::mutex> lock(m_lifecycle);
        tarsel_service* service = Open(env);
        if (service == nullptr) return env.Undefined();
        bool lossless = true;
        const uint64_t window = info[0].As<Napi::BigInt>().Uint64Value(&lossless);
        return Napi::Boolean::New(env, tarsel_service_init(service, window) != 0);
    }

    Napi::Value Start(const Napi::CallbackInfo& info);
    Napi::Value Stop(const Napi::CallbackInfo& info);
    Napi::Value Shutdown(const Napi::CallbackInfo& info);
    Napi::Value Screenshot(const Napi::CallbackInfo& info);

    void Close(const Napi::CallbackInfo&) { Destroy(); }

    void SpeechStarted(const Napi::CallbackInfo& info) {
        if (tarsel_service* service = Open(info.Env())) tarsel_service_user_start_speaking(service);
    }

    void SpeechStopped(const Napi::CallbackInfo& info) {
        const std::string text = info[0].IsString() ? info[0].As<Napi::String>().Utf8Value() : "";
        if (tarsel_service* service = Open(info.Env())) {
            tarsel_service_user_stop_speaking(service, text.c_str());
        }
    }

    Napi::Value PendingFrames(const Napi::CallbackInfo& info) {
        Napi::Env env = info.Env();
        tarsel_service* service = Open(env);
        if (service == nullptr) return env.Undefined();
        size_t length = 0;
        char* text = tarsel_service_get_pending_frames(service, &length);
        if (text == nullptr) {
            TarselError(env, -1, "no memory for the pending frames").ThrowAsJavaScriptException();
            return env.Undefined();
        }
        Napi::String json = Napi::String::New(env, text, length);
        tarsel_free_text(text);
        return json;
    }

    void ResetBossState(const Napi::CallbackInfo& info) {
        if (tarsel_service* service = Open(info.Env())) tarsel_service_reset_boss_state(service);
    }

    void SetCaptureInterval(const Napi::CallbackInfo& info) {
        if (tarsel_service* service = Open(info.Env())) {
            tarsel_service_set_capture_interval(service, info[0].As<Napi::Number>().Int32Value());
        }
    }

    void SetForwardWindows(const Napi::CallbackInfo& info) {
        if (tarsel_service* service = Open(info.Env())) {
            tarsel_service_set_forward_windows(service, info[0].As<Napi::Number>().Int32Value());
        }
    }

    void SetBackwardWindows(const Napi::CallbackInfo& info) {
        if (tarsel_service* service = Open(info.Env())) {
            tarsel_service_set_backward_windows(service, info[0].As<Napi::Number>().Int32Value());
        }
    }

    // The getters in one call: running, bossState, currentClassId,
    // frameCount, windowValid, windowForeground.
    Napi::Value State(const Napi::CallbackInfo& info) {
        Napi::Env env = info.Env();
        tarsel_service* service = Open(env);
        if (service == nullptr) return env.Undefined();
        Napi::Object state = Napi::Object::New(env);
        state.Set("running", tarsel_service_is_scene_monitor_running(service) != 0);
        state.Set("bossState", tarsel_service_get_boss_state(service));
        state.Set("currentClassId", tarsel_service_get_current_class_id(service));
        state.Set("frameCount", static_cast<double>(tarsel_service_get_frame_count(service)));
        state.Set("windowValid", tarsel_service_is_window_valid(service) != 0);
        state.Set("windowForeground", tarsel_service_is_window_foreground(service) != 0);
        return state;
    }

    // Start, stop, shutdown and the screenshot run on libuv's pool, one at a
    // time per service and in the order they were made (index.js queues
    // them), under the lifecycle lock, which bind() and close() also take on
    // the JavaScript thread: the library's lifecycle calls never overlap, and
    // none runs on a destroyed service. No pool thread waits for another.
    std::mutex m_lifecycle;
    tarsel_service* m_service = nullptr;
    napi_env m_env = nullptr;
    FramesFunction m_frames;
    FrameTarget* m_target = nullptr;  // owned by m_frames
    bool m_running = false;           // as the last start, stop or shutdown left it
};

// One lifecycle call on the pool, settling a promise.
class LifecycleWorker : public Napi::AsyncWorker {
public:
    enum Kind { kStart, kStop, kShutdown, kScreenshot };

    LifecycleWorker(const Napi::CallbackInfo& info, Service* owner, Kind kind)
        : Napi::AsyncWorker(info.Env()),
          m_owner(owner),
          m_kind(kind),
          m_deferred(Napi::Promise::Deferred::New(info.Env())) {
        m_keep = Napi::Persistent(info.This().As<Napi::Object>());  // the service outlives the call
    }

    // Queues the call; the worker deletes itself once it has settled.
    Napi::Promise Run() {
        Napi::Promise promise = m_deferred.Promise();
        Queue();
        return promise;
    }

    std::string model;
    int32_t numbers[4] = {5, 15, 5, 5};
    int32_t maxSize = 0;

protected:
    void Execute() override {
        std::lock_guard<std::mutex> lock(m_owner->m_lifecycle);
        tarsel_service* service = m_owner->m_service;
        if (service == nullptr) return;
        m_ran = true;
        switch (m_kind) {
            case kStart:
                m_started =
                    tarsel_service_start_scene_monitor(service, model.c_str(), numbers[0],
                                                       numbers[1], numbers[2], numbers[3]) != 0;
                break;
            case kStop: tarsel_service_stop_scene_monitor(service); break;
            case kShutdown: tarsel_service_shutdown(service); break;
            case kScreenshot:
                tarsel_service_capture_screen(service, maxSize, &OnShot, &m_shot);
                break;
        }
    }

    // The JavaScript thread, where close() also runs.
    void OnOK() override {
        Napi::Env env = Env();
        const bool open = m_owner->m_service != nullptr;
        if (!m_ran) {
            m_deferred.Reject(TarselError(env, -1, "the service is closed").Value());
        } else if (m_kind == kStart && !m_started) {
            m_deferred.Reject(
                TarselError(env, -1, "the scene monitor did not start (see the log)").Value());
        } else if (m_kind == kScreenshot && m_shot.code != 0) {
            m_deferred.Reject(TarselError(env, m_shot.code, m_shot.message).Value());
        } else {
            if (open && m_kind != kScreenshot) m_owner->Running(env, m_kind == kStart);
            m_deferred.Resolve(m_kind == kScreenshot ? Napi::String::New(env, m_shot.base64)
                                                     : env.Undefined());
        }
    }

private:
    Service* m_owner;
    Kind m_kind;
    Napi::Promise::Deferred m_deferred;
    Napi::ObjectReference m_keep;
    Shot m_shot;
    bool m_ran = false;
    bool m_started = false;
};

Napi::Value Service::Start(const Napi::CallbackInfo& info) {
    auto* worker = new LifecycleWorker(info, this, LifecycleWorker::kStart);
    worker->model = info[0].As<Napi::String>().Utf8Value();
    for (int i = 0; i < 4; ++i) worker->numbers[i] = info[i + 1].As<Napi::Number>().Int32Value();
    return worker->Run();
}

Napi::Value Service::Stop(const Napi::CallbackInfo& info) {
    return (new LifecycleWorker(info, this, LifecycleWorker::kStop))->Run();
}

Napi::Value Service::Shutdown(const Napi::CallbackInfo& info) {
    return (new LifecycleWorker(info, this, LifecycleWorker::kShutdown))->Run();
}

Napi::Value Service::Screenshot(const Napi::CallbackInfo& info) {
    auto* worker = new LifecycleWorker(info, this, LifecycleWorker::kScreenshot);
    worker->maxSize = info[0].As<Napi::Number>().Int32Value();
    return worker->Run();
}

Napi::Value ApiVersion(const Napi::CallbackInfo& info) {
    return Napi::Number::New(info.Env(), tarsel_api_version());
}

// The process is exiting, its services closed: nothing more reaches
// JavaScript. process.exit() runs no environment cleanup, so the wait for the
// destructions still finishing is made here too. Nothing the library does
// meanwhile needs this thread: its lines are queued without blocking.
void End(const Napi::CallbackInfo& info) {
    info.Env().GetInstanceData<ModuleState>()->ending = true;
    tarsel_service_wait_destroyed(kEndWaitMs);
}

// The module's log dispatcher: dispatch(level, line) on the JavaScript thread.
void SetLogDispatcher(const Napi::CallbackInfo& info) {
    info.Env().GetInstanceData<ModuleState>()->dispatchLog =
        Napi::Persistent(info[0].As<Napi::Function>());
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
    auto* state = new ModuleState();
    env.SetInstanceData(state);
    state->log = LogFunction::New(env, "tarsel log", 0, 1, nullptr);
    state->log.Unref(env);  // log lines never keep the process alive
    {
        LogSinks& sinks = Sinks();
        std::lock_guard<std::mutex> lock(sinks.mutex);
        sinks.states.push_back(state);
    }
    // The library's log callback is the process's: set once, by the first
    // environment, and never switched off. An environment that ends only
    // leaves the list; switching the callback off then would cut the others
    // off, and racing a newcomer to set it back is needless when a callback
    // with an empty list costs a lock.
    static std::once_flag logCallbackSet;
    std::call_once(logCallbackSet,
                   [] { tarsel_service_set_log_callback(nullptr, &OnLog, nullptr); });
    // At the environment's end, after its services' own hooks (added later,
    // run earlier) have destroyed them: the destructions still finishing end
    // first, then its lines stop before its function goes.
    napi_add_env_cleanup_hook(
        env,
        [](void* data) {
            auto* ending = static_cast<ModuleState*>(data);
            tarsel_service_wait_destroyed(kEndWaitMs);
            {
                LogSinks& sinks = Sinks();
                std::lock_guard<std::mutex> lock(sinks.mutex);
                sinks.states.erase(std::find(sinks.states.begin(), sinks.states.end(), ending));
            }
            ending->log.Release();
        },
        state);
    exports.Set("apiVersion", Napi::Function::New(env, ApiVersion));
    exports.Set("setLogDispatcher", Napi::Function::New(env, SetLogDispatcher));
    exports.Set("end", Napi::Function::New(env, End));
    exports.Set("NativeService", Service::Define(env));
    return exports;
}

}  // namespace

NODE_API_MODULE(tarsel, Init)
