// The machine: wiring, memory map, frame loop and resets.
#include "nes_machine.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "nes_apu.h"
#include "nes_host.h"
#include "nes_print.h"
#include "nes_rom.h"
#include "nes_video.h"

static int pal_flag;
// A copy of the inserted machine's record, not a pointer to it. The parts behind its pointers are
// shared with the heap record, but scanline and fraction advance only here.
static nes_machine live;
static const int soft_reset_after_poweron = 1;

void nes_pal_set(int pal) { pal_flag = pal ? 1 : 0; }
int nes_pal_get() { return pal_flag; }

static double machine_clock() { return pal_flag ? 1662607.03 : 1789772.6666666667; }
double nes_frame_rate() { return pal_flag ? 50.007 : 60.0988; }
double nes_cycles_per_frame() { return machine_clock() / (pal_flag ? 50 : 60); }

// --- fixed handlers ---

int nes_ram_read(uint32_t address) { return live.cpu->pages[0][address & 0x7FF]; }
void nes_ram_write(uint32_t address, uint32_t value) { live.cpu->pages[0][address & 0x7FF] = uint8_t(value); }
int nes_read_open(uint32_t) { return 0xFF; }
void nes_write_ignore(uint32_t, uint32_t) {}

static constexpr nes_handler fixed_reads[] = {
    {0x0800, 0x1FFF, nes_ram_read, nullptr},
    {0x2000, 0x3FFF, nes_ppu_read, nullptr},
    {0x4000, 0x4015, nes_apu_read, nullptr},
    {0x4016, 0x4017, nes_io_read, nullptr},
};
// $4015 also lies within $4014-$4017, so its own entry stands ahead of that range to reach
// nes_apu_write.
static constexpr nes_handler fixed_writes[] = {
    {0x0800, 0x1FFF, nullptr, nes_ram_write}, {0x2000, 0x3FFF, nullptr, nes_ppu_write},
    {0x4000, 0x4013, nullptr, nes_apu_write}, {0x4015, 0x4015, nullptr, nes_apu_write},
    {0x4014, 0x4017, nullptr, nes_io_write},
};
static constexpr nes_handler end_marker = {NES_HANDLER_END, NES_HANDLER_END, nullptr, nullptr};

// Appends the entries of a list up to its end marker; false when the list is full.
static bool list_append(nes_handler* list, int& n, const nes_handler* entries, int count) {
    // A negative count reads up to the list's own end marker; the fixed tables carry no marker and
    // pass their exact length instead.
    for (int i = 0; count < 0 ? entries[i].first != NES_HANDLER_END : i < count; ++i) {
        if (n >= NES_HANDLER_SLOTS - 1) return false;  // keep room for the end marker
        list[n++] = entries[i];
    }
    return true;
}

// Of the 32 slots one is kept for the marker. The fixed entries and catch-alls take 5 of the reads
// and 7 of the writes, which leaves the extra lists 26 and 24.
int nes_handlers_build(nes_machine* m, const nes_handler* const* extra_reads, int read_count,
                       const nes_handler* const* extra_writes, int write_count) {
    int nr = 0, nw = 0;
    bool fits = list_append(m->reads, nr, fixed_reads, int(std::size(fixed_reads))) &&
                list_append(m->writes, nw, fixed_writes, int(std::size(fixed_writes)));
    for (int i = 0; fits && i < read_count; ++i)
        if (extra_reads[i]) fits = list_append(m->reads, nr, extra_reads[i], -1);
    for (int i = 0; fits && i < write_count; ++i)
        if (extra_writes[i]) fits = list_append(m->writes, nw, extra_writes[i], -1);
    // These wide ranges go last so that a board's registers inside them, such as $4100 or $8000,
    // are listed first. Reads need no entry from $8000 up, as the read list serves only
    // $0800-$7FFF.
    static constexpr nes_handler read_tail[] = {{0x4018, 0x5FFF, nes_read_open, nullptr}};
    static constexpr nes_handler write_tail[] = {{0x4018, 0x5FFF, nullptr, nes_write_ignore},
                                                 {0x8000, 0xFFFF, nullptr, nes_write_ignore}};
    fits = fits && list_append(m->reads, nr, read_tail, 1) && list_append(m->writes, nw, write_tail, 2);
    // Entries already copied are hidden by putting the marker in slot 0 of both lists.
    if (!fits) nr = nw = 0;
    m->reads[nr] = end_marker;
    m->writes[nw] = end_marker;
    return fits ? 0 : -1;
}

// --- lifecycle ---

nes_machine* nes_create() {
    // Zeroed, so that whatever has not been made yet is null if a failure below passes the machine
    // to nes_destroy.
    auto* m = static_cast<nes_machine*>(std::calloc(1, sizeof(nes_machine)));
    if (!m) return nullptr;
    m->reads[0] = end_marker;
    m->writes[0] = end_marker;
    m->frame = bmp_create(256, 240, 8);
    m->cpu = static_cast<nes_cpu*>(std::calloc(1, sizeof(nes_cpu)));
    uint8_t* ram = static_cast<uint8_t*>(std::calloc(1, 0x800));
    if (m->cpu) {
        m->cpu->pages[0] = ram;
        m->cpu->reads = m->reads;
        m->cpu->writes = m->writes;
    }
    m->ppu = nes_ppu_create();
    int rate = 0;
    nes_sound_info(&rate, nullptr);
    m->apu = nes_apu_create(rate, pal_flag ? 1662607.03 : 0);
    if (!m->frame || !m->cpu || !ram || !m->ppu || !m->apu) {
        // nes_destroy finds the RAM through the CPU's page 0; without a CPU it has to be freed
        // here.
        if (!m->cpu) std::free(ram);
        nes_destroy(&m);
        return nullptr;
    }
    return m;
}

// Loads the cartridge, creates its mapper, builds the handler lists with the
// board's entries, makes the machine live and powers it on. On failure the
// machine is destroyed.
int nes_cart_insert(const char* filename, nes_machine* m) {
    nes_cpu_context_set(m->cpu);
    m->rom = rom_load(filename);
    if (m->rom) {
        // Pages 6 and 7 are $6000-$6FFF and $7000-$7FFF, so the work RAM has to span 8 KB.
        m->cpu->pages[6] = m->rom->work_ram;
        m->cpu->pages[7] = m->rom->work_ram + 0x1000;
        m->mapper = nes_mmc_create(m->rom);
    }
    const nes_mapper* board = m->mapper ? m->mapper->descriptor : nullptr;
    // Expansion-sound registers win over the board's own handlers.
    const nes_ext_sound* sound = board ? board->sound : nullptr;
    const nes_handler* reads[] = {sound ? sound->reads : nullptr, board ? board->reads : nullptr};
    const nes_handler* writes[] = {sound ? sound->writes : nullptr, board ? board->writes : nullptr};
    // A board whose handlers would overflow the lists is refused.
    if (!board || nes_handlers_build(m, reads, 2, writes, 2) != 0) {
        // This clears only the local pointer. The caller's own copy now dangles and must be
        // dropped, as nes_start does.
        nes_destroy(&m);
        return -1;
    }
    nes_apu_ext_attach(m->apu, sound);
    if (!m->rom->chr) m->ppu->chr_is_ram = 1;
    // nes_reset works on the live record, so the machine has to be made live first.
    nes_machine_set(m);
    nes_reset(1);
    return 0;
}

void nes_destroy(nes_machine** machine) {
    if (!machine || !*machine) return;
    nes_machine* m = *machine;
    if (m->rom) rom_free(&m->rom);
    nes_mmc_destroy(&m->mapper);
    nes_ppu_destroy(&m->ppu);
    nes_apu_destroy(&m->apu);
    bmp_destroy(&m->frame);
    // The live record is a copy at another address, so the shared CPU pointer tells whether it is
    // this machine. The test comes before the CPU is freed and stops later calls from finding
    // freed parts.
    if (live.cpu == m->cpu) live = nes_machine{};
    if (m->cpu) std::free(m->cpu->pages[0]);
    std::free(m->cpu);
    std::free(m);
    *machine = nullptr;
}

nes_machine* nes_machine_get() { return &live; }

void nes_machine_set(nes_machine* m) {
    nes_apu_context_set(m->apu);
    nes_ppu_context_set(m->ppu);
    nes_cpu_context_set(m->cpu);
    nes_mmc_set(m->mapper);
    // Passing the live record itself only installs its contexts again. Any other record is copied,
    // so later changes to its own fields are not seen here.
    if (m != &live) live = *m;
}

void nes_reset(int hard) {
    // Only a hard reset clears the RAM and fills CHR RAM with random bytes; a soft one keeps the
    // contents of both.
    if (hard) {
        std::memset(live.cpu->pages[0], 0, 0x800);
        if (live.rom && live.rom->chr_ram)
            for (size_t i = 0; i < size_t(live.rom->chr_ram_units) * NES_CHR_UNIT; ++i)
                live.rom->chr_ram[i] = uint8_t(std::rand());
    }
    nes_apu_reset(hard);
    nes_ppu_reset(hard);
    nes_mmc_reset();
    nes_cpu_reset();
    live.scanline = 241;
    nes_message(197, "NES %s", hard ? "powered on" : "reset");
}

void nes_poweron() {
    nes_audio_source_set(nes_apu_take);
    live.fraction = 0;
    // The first of these warm-up frames is the short one left by the reset, the other three are
    // full. The soft reset below then makes the first frame the host steps a short one too.
    for (int i = 0; i < 4; ++i) nes_frame_draw();
    nes_poweron_hook();
    if (soft_reset_after_poweron) nes_reset(0);
}

// --- frame loop ---

int nes_frame_draw() {
    nes_frame_run(1);
    nes_frame_render();
    return 1;
}

void nes_frame_render() {
    // Starts at row 8, so 8 of the 240 lines are cropped at the top and 8 at the bottom.
    vid_blit(live.frame, 0, 8, 0, 0, 256, 224);
    vid_flush();
    nes_frame_hook();
}

int nes_frame_skip() {
    nes_frame_run(0);
    return 1;
}

// Runs the CPU for the cycles owed and keeps the books of what it really ran.
// An APU interrupt due within the slice ends a first part there, so that the CPU
// takes it on time.
static void cpu_slice(int cycles) {
    const int due = nes_apu_cycles_to_irq();
    int ran = 0;
    // For 113 cycles with an interrupt due in 40, the CPU is first given 40. If it runs 42, the
    // sync lets the APU catch up and the second part gets 71.
    if (due < cycles) {
        ran = nes_cpu_execute(due);
        nes_apu_sync();
    }
    ran += nes_cpu_execute(cycles - ran);
    live.fraction -= float(ran);
    nes_apu_sync();
}

void nes_frame_run(int draw) {
    // About 113.67 cycles for NTSC and 126.90 for PAL. The slice gets the whole part and the rest
    // stays in fraction, so a line of 113 is followed by one of 114 when the CPU runs exactly what
    // it is given.
    const float per_line = float(machine_clock() / nes_frame_rate() / NES_LINES);
    // Only a jammed CPU runs less than it is given; the carried cycles stay bounded.
    const float most_owed = 2 * per_line;
    const nes_mapper* board = live.mapper ? live.mapper->descriptor : nullptr;
    int in_vblank = 0;
    for (int line = live.scanline; line < NES_LINES; ++line) {
        live.scanline = line;  // boards read the current line
        nes_ppu_scanline(live.frame->line, line, draw);
        if (line == 241) {
            cpu_slice(7);
            nes_ppu_nmi_check();
            if (board && board->vblank) board->vblank();
            in_vblank = 1;
        }
        // Called before the line's cycles run, so an IRQ the board raises here is already
        // requested when the CPU starts them.
        if (board && board->hblank) board->hblank(in_vblank);
        live.fraction += per_line;
        if (live.fraction > most_owed) live.fraction = most_owed;
        cpu_slice(int(live.fraction));
        nes_ppu_scroll_line(line);
    }
    live.scanline = 0;
}

// --- interrupts ---

void nes_frame_irq_write(uint32_t value) { nes_apu_frame_write(value); }

void nes_irq_raise() { nes_cpu_irq(NES_IRQ_MAPPER); }

void nes_nmi_raise() { nes_cpu_nmi(); }
