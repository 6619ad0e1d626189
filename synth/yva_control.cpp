// Engine lifecycle across threads: restarts, jobs for the audio thread, live audio,
// the sender lock, and the queue, file-hook, bleep and audio steps of start and stop.
#include "yva_control.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "yva_midi.h"
#include "yva_osc.h"
#include "yva_patches.h"
#include "yva_queue.h"
#include "yva_state.h"
#include "yva_wire.h"

// Lets yva_run_on_audio run a job in place on the audio thread, which would otherwise wait for
// itself.
thread_local bool yva_tl_audio_thread = false;

namespace {

std::atomic<void (*)()> live_start_op{nullptr};
std::atomic<void (*)()> live_stop_op{nullptr};
std::atomic<bool> live_running{false};

// One job at a time for the audio thread.
struct Job {
    // Lives on the stack of the thread in yva_run_on_audio, which may not return while the audio
    // thread can still reach it.
    void (*fn)(void*);
    void* ctx;
    std::atomic<bool> done{false};
};
std::mutex job_senders;
std::atomic<Job*> posted_job{nullptr};
constexpr auto kJobWait = std::chrono::milliseconds(250);

// Message senders hold this shared and a restart holds it exclusively, so the engine isn't torn
// down under a message.
std::shared_mutex message_lock;
std::atomic<std::thread::id> owner_thread{};
thread_local bool tl_in_restart = false;

// The control thread that runs restarts handed over by other threads.
struct Request {
    yva_event event;
    std::string rest;
};
struct Control {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Request> requests;
    bool busy = false;
    bool quit = false;
    std::thread thread;
    std::thread::id id;

    ~Control() {
        // Joining from the control thread itself would be a thread waiting for its own end.
        if (thread.joinable() && std::this_thread::get_id() != thread.get_id()) {
            {
                std::lock_guard<std::mutex> lock(m);
                quit = true;
            }
            cv.notify_all();
            thread.join();
        } else if (thread.joinable()) {
            thread.detach();  // the process ends from the control thread itself
        }
    }
};
Control control;

void control_loop() {
    std::unique_lock<std::mutex> lock(control.m);
    while (true) {
        control.cv.wait(lock, [] { return control.quit || !control.requests.empty(); });
        // Quit alone doesn't end the loop: requests already queued are served first.
        if (control.requests.empty()) return;
        Request r = std::move(control.requests.front());
        control.requests.pop_front();
        control.busy = true;
        // yva_start_finish locks control.m during the restart, so holding it here would deadlock.
        // busy tells a waiting shutdown that work is still going on.
        lock.unlock();
        yva_restart();
        yva_resume_message(&r.event, r.rest.c_str());
        lock.lock();
        control.busy = false;
        control.cv.notify_all();
    }
}

void play_bleep() {
    // Two notes and a release, which has velocity 0 and NAN for no pitch. With the default synths
    // the pitches go out as MIDI notes: 220 Hz is 57 and 440 Hz is 69. Without them the last
    // oscillator plays a sine.
    const struct {
        uint32_t time;
        float hz, pan, velocity;
    } notes[] = {{0, 220, 0.9f, 1}, {150, 440, 0.1f, 1}, {300, NAN, 0.5f, 0}};
    const bool synth0 = yva_global.config.features & YVA_FEATURE_DEFAULT_SYNTHS;
    for (const auto& n : notes) {
        yva_event e;
        yva_reset_event(&e);
        e.time = n.time;
        e.pan_coefs[0] = n.pan;
        e.velocity = n.velocity;
        if (synth0) {
            e.synth = 0;
            if (yva_is_set(n.hz)) e.midi_note = n.hz == 220 ? 57.0f : 69.0f;
        } else {
            e.osc = (uint16_t)(yva_global.config.max_oscs - 1);
            e.wave = YVA_WAVE_SINE;
            if (yva_is_set(n.hz)) e.freq_coefs[0] = n.hz;
        }
        add_event(&e);
    }
}

}  // namespace

void yva_set_live_audio_ops(void (*start)(), void (*stop)()) {
    live_start_op.store(start);
    live_stop_op.store(stop);
}

bool yva_live_running() { return live_running.load(std::memory_order_acquire); }
void yva_set_live_running(bool on) { live_running.store(on, std::memory_order_release); }

void yva_run_on_audio(void (*fn)(void*), void* ctx) {
    if (yva_tl_audio_thread || !yva_live_running()) {
        fn(ctx);
        return;
    }
    std::lock_guard<std::mutex> one_at_a_time(job_senders);
    Job job{fn, ctx};
    posted_job.store(&job, std::memory_order_release);
    const auto deadline = std::chrono::steady_clock::now() + kJobWait;
    while (!job.done.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Job* expected = &job;
            // Past the deadline the job is withdrawn if it is still posted, and then runs here. If
            // the exchange fails the audio thread already has it, so the wait goes on; returning
            // would destroy a job in use.
            if (posted_job.compare_exchange_strong(expected, nullptr)) {
                fn(ctx);  // the device delivers no blocks: nothing renders meanwhile
                return;
            }
            // The audio thread took it: it is running now.
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void yva_run_posted_jobs() {
    // Taking the pointer out in one step means either this thread or the timed-out sender runs the
    // job, never both.
    Job* job = posted_job.exchange(nullptr, std::memory_order_acq_rel);
    if (!job) return;
    job->fn(job->ctx);
    // Must be the last use of job: once done is set the sender may return and its stack frame is
    // gone.
    job->done.store(true, std::memory_order_release);
}

void yva_restart() {
    // The MIDI thread may be waiting to play a message: it ends before the senders are
    // locked out, or the stop would wait on it for ever. The start runs it again.
    yva_midi_host_stop();
    std::unique_lock<std::shared_mutex> lock(message_lock);
    tl_in_restart = true;
    // A copy, so that yva_start doesn't depend on the global configuration surviving yva_stop.
    yva_config c = yva_global.config;
    yva_stop();
    yva_start(&c);
    tl_in_restart = false;
}

bool yva_restart_allowed_here() {
    const auto self = std::this_thread::get_id();
    if (yva_tl_audio_thread) return false;
    std::lock_guard<std::mutex> lock(control.m);
    return self == owner_thread.load() || self == control.id;
}

void yva_restart_then_play(const yva_event& partial, const char* rest) {
    std::lock_guard<std::mutex> lock(control.m);
    if (control.quit) return;
    if (!control.thread.joinable()) {
        // The loop needs the lock held here, so id is set before the new thread can serve a
        // request.
        control.thread = std::thread(control_loop);
        control.id = control.thread.get_id();
    }
    control.requests.push_back(Request{partial, rest});
    control.cv.notify_all();
}

void yva_control_shutdown() {
    std::unique_lock<std::mutex> lock(control.m);
    // On the control thread this returns at once, as waiting there for busy to clear would never
    // end.
    if (!control.thread.joinable() || control.id == std::this_thread::get_id()) return;
    control.cv.wait(lock, [] { return control.requests.empty() && !control.busy; });
    control.quit = true;
    control.cv.notify_all();
    // The loop has to take the lock to see quit, so it is released before the join.
    lock.unlock();
    control.thread.join();
    lock.lock();
    // Cleared so that a later request can start a new control thread.
    control.quit = false;
    control.id = {};
}

void yva_message_lock_shared() { message_lock.lock_shared(); }
void yva_message_unlock_shared() { message_lock.unlock_shared(); }
void yva_message_lock_exclusive() { message_lock.lock(); }
void yva_message_unlock_exclusive() { message_lock.unlock(); }

void yva_start_finish() {
    const auto self = std::this_thread::get_id();
    std::thread::id control_id;
    {
        std::lock_guard<std::mutex> lock(control.m);
        control_id = control.id;
    }
    // The thread that starts the engine becomes its owner and may restart it directly. Restarts
    // don't change the owner, whichever thread runs them.
    if (!tl_in_restart && self != control_id) owner_thread.store(self);
    // The pool is reset before the default synths and the bleep put their changes in, and live
    // audio starts last, once that setup is in place.
    yva_delta_pool_reset();
    yva_install_stdio_file_hooks();
    if (yva_global.config.features & YVA_FEATURE_DEFAULT_SYNTHS) yva_default_synths();
    if (yva_global.config.features & YVA_FEATURE_BLEEP) play_bleep();
    if (yva_global.config.audio_mode == 4)
        if (auto start = live_start_op.load()) start();
}

void yva_stop_begin() {
    if (yva_global.config.audio_mode == 4)
        if (auto stop = live_stop_op.load()) stop();
}

void yva_stop_finish() { yva_delta_pool_free(); }
