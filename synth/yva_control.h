// Engine lifecycle across threads: the restart of a running engine, changes that must
// run on the audio thread, the live-audio switch the host installs, and the lock that
// keeps message senders apart from a restart.
#pragma once

#include <cstdint>

#include "yva_event.h"

// Set on the audio device's thread by the host; never set elsewhere.
extern thread_local bool yva_tl_audio_thread;

// Live audio as the host provides it: the engine calls start at the end of yva_start
// (audio_mode 4) and stop at the beginning of yva_stop.
void yva_set_live_audio_ops(void (*start)(), void (*stop)());
// Whether live audio runs (set by the host once its device renders).
bool yva_live_running();
void yva_set_live_running(bool on);

// Runs fn(ctx) at the next block start on the audio thread while live audio runs and
// the caller is another thread, waiting until it ran (bounded); otherwise inline.
void yva_run_on_audio(void (*fn)(void*), void* ctx);
// Block-start step run by the renderer before the due changes: posted jobs.
void yva_run_posted_jobs();

// Restart with the configuration as it stands (hooks included): stop, then start.
void yva_restart();
// True when the calling thread may restart the engine itself: the thread that started it.
bool yva_restart_allowed_here();
// Hands a restart to the control thread, which then goes on parsing the rest of the
// interrupted message into a copy of its event and plays what follows.
void yva_restart_then_play(const yva_event& partial, const char* rest);
// Waits for handed-over restarts to finish and ends the control thread.
void yva_control_shutdown();

// Senders of wire messages hold this shared while a message is parsed and queued; a
// restart holds it exclusively. The audio thread never takes it.
void yva_message_lock_shared();
void yva_message_unlock_shared();
// Held exclusively, as a restart holds it, by a host that reopens the audio device.
void yva_message_lock_exclusive();
void yva_message_unlock_exclusive();

// Steps of yva_start and yva_stop that belong to the change queue, the file hooks, the
// start-up bleep and live audio.
void yva_start_finish();
void yva_stop_begin();
void yva_stop_finish();

// The file hooks over the C standard library's streams.
void yva_install_stdio_file_hooks();
