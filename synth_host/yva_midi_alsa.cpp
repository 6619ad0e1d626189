// The raw-MIDI backend of the MIDI host: ALSA's cards, raw-MIDI devices and their
// subdevices, opened by device string ("hw:C,D,S" or "virtual").
#include <alsa/asoundlib.h>

#include <cstdio>

#include "yva_midi_ports.h"

namespace {

snd_rawmidi_stream_t stream_of(int direction) {
    return direction == YVA_MIDI_IN ? SND_RAWMIDI_STREAM_INPUT : SND_RAWMIDI_STREAM_OUTPUT;
}

// Walks the subdevices of one device; false when fn asked to stop.
bool walk_device(snd_ctl_t* ctl, int card, const char* card_name, int device, int direction, yva_midi_port_fn fn,
                 void* ctx) {
    snd_rawmidi_info_t* info;
    snd_rawmidi_info_alloca(&info);
    snd_rawmidi_info_set_device(info, (unsigned)device);
    snd_rawmidi_info_set_subdevice(info, 0);
    snd_rawmidi_info_set_stream(info, stream_of(direction));
    // The query fails when the device has no stream in this direction; returning true lets the
    // walk go on to the next device.
    if (snd_ctl_rawmidi_info(ctl, info) < 0) return true;
    const int subdevices = (int)snd_rawmidi_info_get_subdevices_count(info);
    char device_name[128];
    // The name is copied because it lives inside info, which the subdevice queries below
    // overwrite.
    std::snprintf(device_name, sizeof device_name, "%s", snd_rawmidi_info_get_name(info));
    for (int sub = 0; sub < subdevices; sub++) {
        snd_rawmidi_info_set_subdevice(info, (unsigned)sub);
        // A subdevice whose query fails is still reported, with an empty name, so it keeps its
        // place in the port numbering.
        const char* sub_name = snd_ctl_rawmidi_info(ctl, info) >= 0 ? snd_rawmidi_info_get_subdevice_name(info) : "";
        char name[400];
        yva_midi_display_name(name, sizeof name, card_name, device_name, sub_name, subdevices);
        if (!fn(card, device, sub, name, ctx)) return false;
    }
    return true;
}

void alsa_enumerate(int direction, yva_midi_port_fn fn, void* ctx) {
    // -1 asks ALSA for the first card, and ALSA sets it back to -1 after the last one, which ends
    // the loop.
    int card = -1;
    bool more = true;
    while (more && snd_card_next(&card) >= 0 && card >= 0) {
        char hw[32];
        std::snprintf(hw, sizeof hw, "hw:%d", card);
        snd_ctl_t* ctl;
        // A card that cannot be opened is skipped and the others are still listed.
        if (snd_ctl_open(&ctl, hw, 0) < 0) continue;
        char* card_name = nullptr;
        if (snd_card_get_name(card, &card_name) < 0) card_name = nullptr;
        // shown may point into card_name, so that string is freed only after the device walk; when
        // ALSA gave no name, hw stands in and free gets null.
        const char* shown = card_name && card_name[0] ? card_name : hw;
        int device = -1;
        while (more && snd_ctl_rawmidi_next_device(ctl, &device) >= 0 && device >= 0)
            more = walk_device(ctl, card, shown, device, direction, fn, ctx);
        free(card_name);
        snd_ctl_close(ctl);
    }
}

// ALSA's library prints its own lines for failures that the host reports itself.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

// Either of in and out may be null, which leaves that direction unopened. The caller's handles are
// written only on success; a failure returns ALSA's negative code for alsa_strerror.
int alsa_open(void** in, void** out, const char* device, bool nonblock) {
    snd_lib_error_set_handler(quiet_alsa_errors);
    snd_rawmidi_t* i = nullptr;
    snd_rawmidi_t* o = nullptr;
    const int err =
        snd_rawmidi_open(in ? &i : nullptr, out ? &o : nullptr, device, nonblock ? SND_RAWMIDI_NONBLOCK : 0);
    if (err < 0) return err;
    if (in) *in = i;
    if (out) *out = o;
    // Output blocks on writes while input stays non-blocking.
    if (o && nonblock) snd_rawmidi_nonblock(o, 0);
    return 0;
}

void alsa_close(void* h) { snd_rawmidi_close((snd_rawmidi_t*)h); }

int alsa_poll_descriptors(void* in, struct pollfd* fds, int max) {
    const int n = snd_rawmidi_poll_descriptors_count((snd_rawmidi_t*)in);
    if (n <= 0) return 0;
    // Fills no more than max entries, so the caller's array bounds the count.
    return snd_rawmidi_poll_descriptors((snd_rawmidi_t*)in, fds, (unsigned)(n < max ? n : max));
}

bool alsa_readable(void* in, struct pollfd* fds, int count) {
    unsigned short revents = 0;
    // ALSA translates the raw poll results, since a descriptor's events need not match the
    // stream's direction. An error counts as not readable.
    if (snd_rawmidi_poll_descriptors_revents((snd_rawmidi_t*)in, fds, (unsigned)count, &revents) < 0) return false;
    return revents & POLLIN;
}

// On a non-blocking handle with nothing waiting this returns a negative code, so callers must test
// for a result above zero.
long alsa_read(void* in, uint8_t* buffer, size_t size) { return snd_rawmidi_read((snd_rawmidi_t*)in, buffer, size); }

long alsa_write(void* out, const uint8_t* bytes, size_t length) {
    return snd_rawmidi_write((snd_rawmidi_t*)out, bytes, length);
}

const char* alsa_strerror(int error) { return snd_strerror(error); }

// The entries are positional and must follow the field order of yva_midi_ops.
const yva_midi_ops alsa_ops = {alsa_enumerate, alsa_open, alsa_close, alsa_poll_descriptors,
                               alsa_readable,  alsa_read, alsa_write, alsa_strerror};

}  // namespace

const yva_midi_ops* yva_midi_alsa_ops() { return &alsa_ops; }
