/*
 * Carries mono samples from the emulation to the audio thread without a lock, and turns the rate
 * at which that thread takes them into a number of console frames to run. The producer copies
 * samples and then publishes write_count; the hook copies a block out and then publishes
 * read_count, so each side learns of the other's progress through one counter. The consumed
 * counter also advances while silence is played, which lets the pacing notice a stalled audio
 * thread. Reset and pacing touch plain, unsynchronized state and belong on the producer's thread.
 */
#include "nes_audio_ring.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "yva_hooks.h"
#include "yva_render.h"
#include "yva_state.h"

static int16_t ring[NES_RING_SIZE];
// Both counters run freely and wrap at 2^32. The ring size divides that, so masked positions stay
// continuous and write - read still gives the level across the wrap.
static std::atomic<uint32_t> write_count{0};  // advanced by the producer only
static std::atomic<uint32_t> read_count{0};   // advanced by the hook only
static std::atomic<uint32_t> consumed{0};     // 64 per hook call
static std::atomic<bool> primed{false};
static std::atomic<bool> in_hook{false};
static nes_ring_pacing pacing;

void nes_ring_reset() {
    primed.store(false, std::memory_order_seq_cst);
    // A hook that entered before priming was cleared may still move the read
    // counter; one that enters after it sees the ring unprimed and plays silence.
    for (int i = 0; i < 200 && in_hook.load(std::memory_order_seq_cst); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    write_count.store(0, std::memory_order_release);
    read_count.store(0, std::memory_order_release);
    consumed.store(0, std::memory_order_release);
    pacing.consumed_last = 0;
    pacing.smoothed = 0;
    pacing.fraction = 0;
    pacing.stalls = 0;
}

// Splits the frames owed into a whole count and a remainder for the next call: 1.75 returns 1 and
// carries 0.75. Beyond the maximum the remainder is dropped, so a backlog does not build up.
static int whole_frames(float x) {
    int n = int(x);
    if (n > NES_FRAMES_MAX) {
        pacing.fraction = 0;
        return NES_FRAMES_MAX;
    }
    pacing.fraction = x - float(n);
    return n;
}

int nes_ring_frames_due(uint32_t now, int spf, double fps) {
    // This also keeps a zero spf from becoming the divisor below.
    bool wall = spf <= 0;
    int n = 0;
    if (!wall) {
        const uint32_t c = consumed.load(std::memory_order_acquire);
        const uint32_t d = c - pacing.consumed_last;
        pacing.consumed_last = c;
        const bool is_primed = primed.load(std::memory_order_relaxed);
        // The fifteenth primed call in a row without consumption goes to the wall clock, and so do
        // later ones until consumption resumes.
        if (d != 0)
            pacing.stalls = 0;
        else if (is_primed && ++pacing.stalls > NES_STALL_LIMIT)
            wall = true;
        if (!wall) {
            float g;
            if (!is_primed) {
                pacing.smoothed = float(spf);
                g = float(spf);
            } else {
                // Each call moves the average an eighth of the way: 800 with a new reading of 880
                // becomes 810.
                pacing.smoothed =
                    pacing.smoothed <= 0 ? float(d) : pacing.smoothed + (float(d) - pacing.smoothed) * 0.125f;
                const int32_t level =
                    int32_t(write_count.load(std::memory_order_relaxed) - read_count.load(std::memory_order_acquire));
                // Corrects the rate by 1/64 of the distance to the target: at level 1408 the 640
                // missing samples add 10.
                g = pacing.smoothed + float(NES_RING_TARGET - level) / 64.0f;
                if (g < 0) g = 0;
            }
            n = whole_frames(g / float(spf) + pacing.fraction);
        }
    }
    if (wall) {
        if (pacing.last_wall == 0) {
            n = 1;
        } else {
            uint32_t dt = now - pacing.last_wall;
            if (dt > NES_WALL_CAP_US) dt = NES_WALL_CAP_US;
            n = whole_frames(float(double(dt) * fps / 1000000.0) + pacing.fraction);
        }
        pacing.last_wall = now;
    }
    return n;
}

int nes_ring_push(const int16_t* samples, int count) {
    if (count <= 0) return 0;
    const uint32_t w = write_count.load(std::memory_order_relaxed);
    const uint32_t r = read_count.load(std::memory_order_acquire);
    // At most 8191 samples are held, so a full ring gives room 0.
    const uint32_t room = r + (NES_RING_SIZE - 1) - w;
    const uint32_t kept = uint32_t(count) < room ? uint32_t(count) : room;
    for (uint32_t i = 0; i < kept; ++i) ring[(w + i) & NES_RING_MASK] = samples[i];
    // Released after the copy, so a hook that sees the new count also sees the samples.
    write_count.store(w + kept, std::memory_order_release);
    if (!primed.load(std::memory_order_relaxed) && int32_t(w + kept - r) >= NES_RING_TARGET)
        primed.store(true, std::memory_order_seq_cst);
    return int(kept);
}

void nes_ring_hook_fill(int16_t block[NES_RING_BLOCK][2]) {
    // Raised before primed is read, both sequentially consistent: either the reset sees the hook
    // inside, or the hook sees priming cleared.
    in_hook.store(true, std::memory_order_seq_cst);
    consumed.fetch_add(NES_RING_BLOCK, std::memory_order_release);
    const uint32_t r = read_count.load(std::memory_order_relaxed);
    if (primed.load(std::memory_order_seq_cst) && write_count.load(std::memory_order_acquire) - r > 63) {
        for (int i = 0; i < NES_RING_BLOCK; ++i) block[i][0] = block[i][1] = ring[(r + uint32_t(i)) & NES_RING_MASK];
        // Published after the copy, since it allows the producer to overwrite these slots.
        read_count.store(r + NES_RING_BLOCK, std::memory_order_release);
    } else {
        std::memset(block, 0, sizeof(int16_t) * NES_RING_BLOCK * 2);
    }
    in_hook.store(false, std::memory_order_release);
}

static int16_t hook_block[NES_RING_BLOCK][2];
static std::atomic<yva_block_hook_fn> previous_hook{nullptr};
static bool in_block_hook;  // audio thread only

void nes_block_hook() {
    // A restart that re-installs this hook behind a later subsystem that chained
    // on it would make the chain a cycle: the inner call ends it.
    if (in_block_hook) return;
    in_block_hook = true;
    nes_ring_hook_fill(hook_block);
    yva_set_external_input(&hook_block[0][0]);
    if (yva_block_hook_fn previous = previous_hook.load(std::memory_order_acquire)) previous();
    in_block_hook = false;
}

void nes_block_hook_install() {
    yva_block_hook_fn current = yva_hook(yva_global.config.block_hook);
    // Going on here would store the hook as its own predecessor and lose the one remembered
    // before.
    if (current == nes_block_hook) return;
    // The previous hook is in place before the audio thread can reach ours.
    previous_hook.store(current, std::memory_order_release);
    yva_set_hook(yva_global.config.block_hook, &nes_block_hook);
}

bool nes_block_hook_installed() { return yva_hook(yva_global.config.block_hook) == &nes_block_hook; }

uint32_t nes_ring_taken() { return read_count.load(std::memory_order_acquire); }
uint32_t nes_ring_level() {
    return write_count.load(std::memory_order_acquire) - read_count.load(std::memory_order_acquire);
}
bool nes_ring_primed() { return primed.load(std::memory_order_acquire); }
nes_ring_pacing* nes_ring_pacing_state() { return &pacing; }
