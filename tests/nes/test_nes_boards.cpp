// Every board of the mapper list on bank-tagged memory: each 8 KB of PRG and each
// 1 KB of CHR is filled with its own number, so the byte at an address names the
// bank behind it. Register writes go through the board's own handler list.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cart_image.h"
#include "nes_fixture.h"
#include "nes_machine.h"
#include "nes_mapper.h"
#include "nes_rom.h"

namespace {

// One CPU write of a test script. The board tests keep these in order, because many boards select
// a register with one write and load it with the next.
struct write_op {
    uint32_t address;
    uint8_t value;
};
using writes_t = std::vector<write_op>;

// MMC1's five serial writes of a 5-bit value.
writes_t serial(uint32_t address, int value) {
    // The low bit goes first, so 0x1E is sent as 0, 1, 1, 1, 1. Each value is 0 or 1 with bit 7
    // clear, so none of the five is taken for MMC1's reset write.
    writes_t w;
    for (int i = 0; i < 5; ++i) w.push_back({address, uint8_t((value >> i) & 1)});
    return w;
}
// Joins scripts in call order. The left side is a copy, so chained calls such as serial(...) +
// serial(...) build on a temporary and leave named scripts unchanged.
writes_t operator+(writes_t a, const writes_t& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Holds one cartridge at a time and reads back what its board has mapped. A test calls cartridge()
// first, then write(), then compares prg_tag(), chr_tag() and mirroring() with the expected banks.
class NesBoards : public NesMachineTest {
protected:
    // Holds raw pointers into the vectors below, and the board is created from its address.
    // Resizing a vector outside cartridge() would leave these pointers dangling.
    rominfo rom{};
    nes_mmc* mmc = nullptr;
    // Work RAM keeps its size and its buffer for the whole test; cartridge() refills the other
    // three vectors but does not clear this one.
    std::vector<uint8_t> prg_rom, chr_rom, chr_ram, work_ram = std::vector<uint8_t>(8192);

    // Builds a tagged cartridge and powers its board on. A chr_kb of 0 gives 8 KB of CHR RAM
    // instead of ROM. A nonzero fill replaces the PRG tags with one byte, which the IRQ tests use
    // to fill PRG with NOPs (0xEA). The ASSERT inside leaves this function but not the calling
    // test.
    void cartridge(int mapper, int prg_kb, int chr_kb, uint8_t flags = 0, int submapper = 0, uint8_t fill = 0) {
        prg_rom.assign(size_t(prg_kb) * 1024, 0);
        // 256 KB gives tags 0-31, so a fixed last 16 KB reads 30 and 31. The largest image used,
        // 512 KB, ends at tag 63, so a tag still fits in a byte.
        for (size_t i = 0; i < prg_rom.size(); ++i) prg_rom[i] = fill ? fill : uint8_t(i / 8192);
        chr_rom.assign(size_t(chr_kb) * 1024, 0);
        chr_ram.assign(chr_kb ? 0 : 8192, 0);
        // Exactly one of the two CHR vectors has contents. Both kinds get the same 1 KB tags, so
        // the expectations read alike for ROM and RAM boards.
        std::vector<uint8_t>& chr = chr_kb ? chr_rom : chr_ram;
        for (size_t i = 0; i < chr.size(); ++i) chr[i] = uint8_t(i / 1024);
        rom = rominfo{};
        rom.prg = prg_rom.data();
        rom.chr = chr_kb ? chr_rom.data() : nullptr;
        rom.chr_ram = chr_kb ? nullptr : chr_ram.data();
        rom.work_ram = work_ram.data();
        rom.prg_units = prg_kb / 16;
        rom.chr_units = chr_kb / 8;
        rom.chr_ram_units = 1;
        rom.work_ram_units = 8;
        rom.mapper = mapper;
        rom.submapper = submapper;
        rom.flags = flags;
        // Must agree with the buffer chosen above, since it tells the PPU whether pattern memory
        // is RAM; it is set before the board is created and maps its pages.
        nes_ppu_live()->chr_is_ram = chr_kb ? 0 : 1;
        // The previous board goes before the next is created, so a test can call cartridge() in a
        // loop. On the first call mmc is still null.
        nes_mmc_destroy(&mmc);
        mmc = nes_mmc_create(&rom);
        ASSERT_NE(mmc, nullptr) << "mapper " << mapper;
        console_capture quiet;
        nes_mmc_reset();
    }
    void TearDown() override {
        // The board is destroyed while the vectors it maps still exist: TearDown runs before the
        // fixture's members are destroyed.
        nes_mmc_destroy(&mmc);
        NesMachineTest::TearDown();
    }
    // A CPU write as the machine decodes it: the board's list first, $4016 to the PPU.
    void write(uint32_t address, uint8_t value) {
        // The VS. System board (99) has its CHR bank picked by this port, so the write takes the
        // I/O path and skips the board's list.
        if (address == 0x4016) {
            nes_io_write(address, value);
            return;
        }
        // The first range that contains the address takes the write and ends the search. An
        // address outside the ranges is dropped, not stored in work RAM, and a board may have no
        // write list at all.
        for (const nes_handler* h = mmc->descriptor->writes; h && h->first != NES_HANDLER_END; ++h)
            if (address >= h->first && address <= h->last) {
                h->write(address, value);
                return;
            }
    }
    void write(const writes_t& ops) {
        for (const auto& op : ops) write(op.address, op.value);
    }
    // Goes through the CPU's own mapping. Each 8 KB bank holds a single value, so any address in
    // the slot would give the same tag.
    static int prg_tag(uint32_t a) { return nes_cpu_peek(a); }
    // Reads the PPU's page pointer directly, not through $2007, so looking at a tag cannot move a
    // CHR latch or the PPU address. Pages 0-7 are the pattern tables.
    static int chr_tag(int page) { return nes_ppu_live()->pages[page][0]; }
    // Per name table: the console's buffer 0-3, or 'a' + the CHR page it shows.
    std::string mirroring() const {
        std::string out;
        nes_ppu* ppu = nes_ppu_live();
        for (int i = 0; i < 4; ++i) {
            // Name tables start at page 8. A pointer inside the console's own RAM yields its 1 KB
            // buffer number, any other pointer the tag it points at. Namco 106 with 0xE1, 0xE0, 5
            // and 0x85 gives "10ff": buffers 1 and 0, then CHR page 5 twice, as 0x85 is 133 and
            // wraps to 5 in 128 pages.
            const uint8_t* p = ppu->pages[8 + i];
            if (p >= ppu->nametable_ram && p < ppu->nametable_ram + sizeof ppu->nametable_ram)
                out += char('0' + (p - ppu->nametable_ram) / 1024);
            else
                out += char('a' + p[0]);
        }
        return out;
    }
};

// One row of the table: a script and the complete mapping expected after it. The sizes, flags and
// submapper come last with defaults, so a row names them just when it departs from 256 KB PRG and
// 128 KB CHR.
struct board_case {
    int mapper;
    const char* what;
    writes_t writes;
    std::array<int, 4> prg;  // 8 KB tags at $8000, $A000, $C000, $E000
    std::array<int, 8> chr;  // 1 KB tags at $0000 ... $1C00
    const char* mirror;      // see mirroring()
    int prg_kb = 256, chr_kb = 128;
    uint8_t flags = 0;
    int submapper = 0;
};

constexpr std::array<int, 4> P(int a, int b, int c, int d) { return {a, b, c, d}; }
// Eight consecutive 1 KB tags, as one 8 KB bank shows them: bank 3 starts at tag 24, hence C(24).
constexpr std::array<int, 8> C(int first) {
    return {first, first + 1, first + 2, first + 3, first + 4, first + 5, first + 6, first + 7};
}
// Two separate 4 KB banks, each given by its first tag. MMC1's CHR registers 5 and 9 become C4(20,
// 36).
constexpr std::array<int, 8> C4(int low, int high) {
    return {low, low + 1, low + 2, low + 3, high, high + 1, high + 2, high + 3};
}

// Each row checks all windows, so those its script leaves alone must still show their power-on
// banks. Tags follow from bank size: in the mapper 8 row, 0x2B has 5 in its upper bits and 3 in
// the low three, so 16 KB bank 5 shows tags 10 and 11 and 8 KB bank 3 shows tags 24-31.
TEST_F(NesBoards, RegisterWritesSelectBanksAndMirroring) {
    const board_case cases[] = {
        {0, "no registers", {}, P(0, 1, 30, 31), C(0), "0011"},
        {1, "power-on: 16 KB mode, the last bank fixed", {}, P(0, 1, 30, 31), C(0), "0011"},
        {1, "16 KB at $8000, 4 KB CHR, vertical",
         serial(0x8000, 0x1E) + serial(0xA000, 5) + serial(0xC000, 9) + serial(0xE000, 3), P(6, 7, 30, 31), C4(20, 36),
         "0101"},
        {1, "16 KB at $C000: the first bank fixed at $8000", serial(0x8000, 0x1A) + serial(0xE000, 3), P(0, 1, 6, 7),
         C4(0, 0), "0101"},
        {1, "32 KB mode, 8 KB CHR, horizontal", serial(0x8000, 0x03) + serial(0xA000, 5) + serial(0xE000, 5),
         P(8, 9, 10, 11), C(16), "0011"},
        {1, "the reset write brings the fixed last bank back",
         serial(0x8000, 0x1A) + serial(0xE000, 3) + writes_t{{0x8000, 0x80}}, P(6, 7, 30, 31), C4(0, 0), "0101"},
        {1, "loads alternating between registers never complete",
         writes_t{{0x8000, 1}, {0xA000, 1}, {0x8000, 1}, {0xA000, 1}, {0x8000, 1}, {0xA000, 1}}, P(0, 1, 30, 31), C(0),
         "0011"},
        {1, "512 KB: CHR 0 bit 4 selects the upper half, the fixed bank follows",
         serial(0x8000, 0x0E) + serial(0xA000, 0x10) + serial(0xE000, 2), P(36, 37, 62, 63), C(0), "0101", 512, 0},
        {1, "512 KB: lower half", serial(0x8000, 0x0E) + serial(0xA000, 0x00) + serial(0xE000, 2), P(4, 5, 30, 31),
         C(0), "0101", 512, 0},
        {2, "16 KB at $8000", {{0x8000, 5}}, P(10, 11, 30, 31), C(0), "0011"},
        {3, "8 KB CHR", {{0x8000, 3}}, P(0, 1, 30, 31), C(24), "0011"},
        {4, "power-on", {}, P(0, 1, 30, 31), C(0), "0011"},
        {4,
         "R6, R7 and the CHR registers",
         {{0x8000, 6},
          {0x8001, 4},
          {0x8000, 7},
          {0x8001, 5},
          {0x8000, 0},
          {0x8001, 10},
          {0x8000, 2},
          {0x8001, 20},
          {0xA000, 1}},
         P(4, 5, 30, 31),
         {10, 11, 2, 3, 20, 5, 6, 7},
         "0011"},
        {4,
         "PRG and CHR mode bits re-apply every window",
         {{0x8000, 6},
          {0x8001, 4},
          {0x8000, 7},
          {0x8001, 5},
          {0x8000, 0},
          {0x8001, 10},
          {0x8000, 2},
          {0x8001, 20},
          {0x8000, 0xC0}},
         P(30, 5, 4, 31),
         {20, 5, 6, 7, 10, 11, 2, 3},
         "0011"},
        {4, "four-screen: $A000 keeps it", {{0xA000, 1}}, P(0, 1, 30, 31), C(0), "0123", 256, 128, NES_ROM_FOUR_SCREEN},
        {5,
         "fixed windows, 1 KB CHR, name tables from $5105",
         {{0x5114, 3}, {0x5115, 6}, {0x5116, 9}, {0x5120, 11}, {0x512B, 12}, {0x5105, 0x1B}, {0x8000, 1}},
         P(6, 7, 9, 31),
         {11, 1, 2, 3, 4, 5, 6, 12},
         "3210"},
        {7, "32 KB and one screen", {{0x8000, 0x13}}, P(12, 13, 14, 15), C(0), "1111"},
        {8, "16 KB and 8 KB CHR from one byte", {{0x8000, 0x2B}}, P(10, 11, 2, 3), C(24), "0011"},
        {9, "power-on", {}, P(0, 29, 30, 31), C(0), "0011"},
        {9,
         "8 KB PRG; the $FE registers show while the latches hold $FE",
         {{0xA000, 4}, {0xB000, 3}, {0xC000, 5}, {0xD000, 6}, {0xE000, 7}, {0xF000, 1}},
         P(4, 29, 30, 31),
         C4(20, 28),
         "0011"},
        {10, "16 KB PRG", {{0xA000, 3}, {0xC000, 5}, {0xE000, 7}, {0xF000, 0}}, P(6, 7, 30, 31), C4(20, 28), "0101"},
        {11, "32 KB and 8 KB CHR", {{0x8000, 0x52}}, P(8, 9, 10, 11), C(40), "0011"},
        {15, "mode 2: all four slots one bank", {{0x8002, 0x81}}, P(3, 3, 3, 3), C(0), "0011"},
        {15, "mode 0: 32 KB and mirroring", {{0x8000, 0x42}}, P(4, 5, 6, 7), C(0), "0011"},
        {15, "mode 1: upper half, halves swapped", {{0x8001, 0x83}}, P(0, 1, 7, 6), C(0), "0011"},
        {15, "mode 3: upper half and mirroring", {{0x8003, 0x05}}, P(0, 1, 10, 11), C(0), "0101"},
        {16,
         "1 KB CHR, 16 KB PRG, one screen",
         {{0x8000, 10},
          {0x8001, 11},
          {0x8002, 12},
          {0x8003, 13},
          {0x8004, 14},
          {0x8005, 15},
          {0x8006, 16},
          {0x8007, 17},
          {0x6003, 99},
          {0x8008, 4},
          {0x8009, 2}},
         P(8, 9, 30, 31),
         {10, 11, 12, 99, 14, 15, 16, 17},
         "0000"},
        {18,
         "nibble pairs",
         {{0x8000, 5},
          {0x8001, 1},
          {0x8002, 3},
          {0x8003, 0},
          {0x9000, 4},
          {0xA000, 2},
          {0xA001, 1},
          {0xD002, 7},
          {0xF002, 1}},
         P(21, 3, 4, 31),
         {18, 1, 2, 3, 4, 5, 6, 7},
         "0101"},
        {19,
         "1 KB CHR, 8 KB PRG, name tables from RAM and ROM",
         {{0x8000, 9},
          {0xB800, 20},
          {0xE000, 3},
          {0xE800, 4},
          {0xF000, 5},
          {0xC000, 0xE1},
          {0xC800, 0xE0},
          {0xD000, 5},
          {0xD800, 0x85}},
         P(3, 4, 5, 31),
         {9, 1, 2, 3, 4, 5, 6, 20},
         "10ff"},
        {21,
         "VRC4 A: nibbles, PRG swap",
         {{0x8000, 5},
          {0xA000, 6},
          {0x9002, 2},
          {0x8000, 7},
          {0xB000, 3},
          {0xB002, 1},
          {0xB001, 4},
          {0xE0C0, 2},
          {0x9000, 1}},
         P(5, 6, 7, 31),
         {19, 4, 2, 3, 4, 5, 6, 32},
         "0011"},
        {22,
         "VRC2 A: halved whole-byte CHR",
         {{0x8000, 4}, {0xA000, 5}, {0xB000, 10}, {0xB001, 12}, {0xE001, 40}, {0x9000, 2}},
         P(4, 5, 30, 31),
         {5, 6, 2, 3, 4, 5, 6, 20},
         "1111"},
        {23,
         "VRC2 B: $8001 is no PRG register",
         {{0x8000, 4}, {0x8001, 9}, {0xAFFF, 6}, {0xB000, 3}, {0xB001, 1}, {0xC008, 2}, {0x9008, 3}},
         P(4, 6, 30, 31),
         {19, 1, 2, 2, 4, 5, 6, 7},
         "1111"},
        {24,
         "VRC6",
         {{0x8000, 3}, {0xC000, 9}, {0xD000, 1}, {0xD003, 4}, {0xE002, 50}, {0xB003, 4}, {0x9000, 0x3F}},
         P(6, 7, 9, 31),
         {1, 1, 2, 4, 4, 5, 50, 7},
         "0011"},
        {25,
         "VRC4 B shares VRC4 A's decoding",
         {{0x8000, 2}, {0xB080, 5}},
         P(2, 1, 30, 31),
         {0, 5, 2, 3, 4, 5, 6, 7},
         "0011"},
        {32,
         "G-101: PRG mode moves the $8000 register",
         {{0x8000, 4}, {0xA000, 5}, {0x9000, 2}, {0x8000, 6}, {0xB003, 77}},
         P(4, 5, 6, 31),
         {0, 1, 2, 77, 4, 5, 6, 7},
         "0101"},
        {33,
         "TC0190",
         {{0x8000, 7}, {0x8001, 8}, {0x8002, 3}, {0x8003, 4}, {0xA000, 20}, {0xA003, 23}, {0xC000, 1}, {0xC002, 0}},
         P(7, 8, 30, 31),
         {6, 7, 8, 9, 20, 5, 6, 23},
         "0011"},
        {34,
         "NINA-001: registers in work RAM",
         {{0x7FFD, 2}, {0x7FFE, 3}, {0x7FFF, 5}},
         P(8, 9, 10, 11),
         C4(12, 20),
         "0011"},
        {34,
         "BNROM: $7FFD-$7FFF is plain work RAM",
         {{0x7FFD, 2}, {0x7FFE, 3}, {0x8000, 1}},
         P(4, 5, 6, 7),
         C(0),
         "0011",
         256,
         0},
        {40, "SMB 2j", {{0xE000, 3}}, P(4, 5, 3, 7), C(0), "0011"},
        {64, "RAMBO-1: power-on", {}, P(31, 31, 31, 31), C(0), "0011"},
        {64,
         "RAMBO-1: R6, R7, R15 and 2 KB CHR pairs",
         {{0x8000, 6},
          {0x8001, 10},
          {0x8000, 7},
          {0x8001, 11},
          {0x8000, 15},
          {0x8001, 12},
          {0x8000, 0},
          {0x8001, 9},
          {0x8000, 2},
          {0x8001, 40},
          {0xA000, 1}},
         P(10, 11, 12, 31),
         {8, 9, 2, 3, 40, 5, 6, 7},
         "0011"},
        {64,
         "RAMBO-1: bit 6 rotates PRG, bit 7 inverts CHR, bit 5 makes 1 KB banks",
         {{0x8000, 6},
          {0x8001, 10},
          {0x8000, 7},
          {0x8001, 11},
          {0x8000, 15},
          {0x8001, 12},
          {0x8000, 0},
          {0x8001, 9},
          {0x8000, 8},
          {0x8001, 33},
          {0x8000, 0xE0}},
         P(12, 10, 11, 31),
         {4, 5, 6, 7, 9, 33, 2, 3},
         "0011"},
        {65,
         "H-3001",
         {{0x8000, 3}, {0xA000, 4}, {0xC000, 5}, {0xB002, 9}},
         P(3, 4, 5, 31),
         {0, 1, 9, 3, 4, 5, 6, 7},
         "0011"},
        {66, "GNROM", {{0x8000, 0x21}}, P(8, 9, 10, 11), C(8), "0011"},
        {70, "one screen without the four-screen flag", {{0x8000, 0xA3}}, P(4, 5, 30, 31), C(24), "1111"},
        {70, "horizontal with it", {{0x8000, 0xA3}}, P(4, 5, 30, 31), C(24), "0011", 256, 128, NES_ROM_FOUR_SCREEN},
        {75,
         "VRC1",
         {{0x8000, 2}, {0xA000, 3}, {0xC000, 4}, {0x9000, 7}, {0xE000, 1}, {0xF000, 2}},
         P(2, 3, 4, 31),
         C4(68, 72),
         "0101"},
        {78, "one screen", {{0x8000, 0x5B}}, P(6, 7, 30, 31), C(40), "1111"},
        {78, "submapper 3: vertical", {{0x8000, 0x5B}}, P(6, 7, 30, 31), C(40), "0101", 256, 128, 0, 3},
        {78, "submapper 3: horizontal", {{0x8000, 0x50}}, P(0, 1, 30, 31), C(40), "0011", 256, 128, 0, 3},
        {78,
         "four-screen flag: vertical",
         {{0x8000, 0x58}},
         P(0, 1, 30, 31),
         C(40),
         "0101",
         256,
         128,
         NES_ROM_FOUR_SCREEN},
        {79, "NINA-03/06 at $4100", {{0x4100, 0x0D}, {0x4200, 0x00}}, P(4, 5, 6, 7), C(40), "0011"},
        {85,
         "VRC7",
         {{0x8000, 5}, {0x8010, 6}, {0x9000, 7}, {0xA000, 10}, {0xA008, 11}, {0xD010, 12}, {0xE000, 2}},
         P(5, 6, 7, 31),
         {10, 11, 2, 3, 4, 5, 6, 12},
         "0000"},
        {94, "16 KB from bits 2-7", {{0x8000, 0x0C}}, P(6, 7, 30, 31), C(0), "0011"},
        {99, "VS. System: four screens; the $4016 strobe picks CHR", {{0x4016, 0x04}}, P(0, 1, 30, 31), C(8), "0123"},
        {231, "NINA-07: power-on", {}, P(28, 29, 30, 31), C(0), "0011"},
        {231, "NINA-07", {{0x8000, 0xB2}}, P(24, 25, 26, 27), C(24), "0011"},
    };
    // Collects the mapper numbers of the rows so that the loop at the end can compare them with
    // the board list.
    std::vector<int> seen;
    for (const auto& c : cases) {
        // A new cartridge for each row, so no register value carries over from the row before.
        cartridge(c.mapper, c.prg_kb, c.chr_kb, c.flags, c.submapper);
        write(c.writes);
        seen.push_back(c.mapper);
        const std::string what = std::to_string(c.mapper) + " " + c.what;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(prg_tag(0x8000 + 0x2000 * uint32_t(i)), c.prg[size_t(i)]) << what << " slot " << i;
        for (int i = 0; i < 8; ++i) EXPECT_EQ(chr_tag(i), c.chr[size_t(i)]) << what << " CHR page " << i;
        EXPECT_EQ(mirroring(), c.mirror) << what;
    }
    // A board added to nes_mappers without a row in the table above fails here.
    for (const nes_mapper* const* d = nes_mappers; *d; ++d)
        EXPECT_NE(std::find(seen.begin(), seen.end(), (*d)->number), seen.end()) << "no case for " << (*d)->number;
}

// Pins both the membership and the order of the list, so adding a board means adding its number at
// the same position here.
TEST_F(NesBoards, ListHoldsThe35BoardsInOrder) {
    const int numbers[] = {0,  1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 15, 16, 18, 19, 21, 22, 23,
                           24, 25, 32, 33, 34, 40, 64, 65, 66, 70, 75, 78, 79, 85, 94, 99, 231};
    size_t n = 0;
    for (const nes_mapper* const* d = nes_mappers; *d; ++d, ++n) {
        // Stops before numbers[n] would read past the array when the list is too long. A list that
        // is too short is caught by the comparison of n after the loop.
        ASSERT_LT(n, std::size(numbers));
        EXPECT_EQ((*d)->number, numbers[n]);
        EXPECT_TRUE(nes_mmc_supported((*d)->number));
    }
    EXPECT_EQ(n, std::size(numbers));
    // Numbers that are absent from the list must be refused, including ones between and beyond the
    // supported numbers.
    for (int unsupported : {6, 28, 69, 118, 180, 255}) EXPECT_FALSE(nes_mmc_supported(unsupported));
}

TEST_F(NesBoards, SmallCartridgesWrapEveryBankNumber) {
    // One 16 KB PRG bank and 8 KB of CHR: every switch lands inside them.
    for (const nes_mapper* const* d = nes_mappers; *d; ++d) {
        // The smallest image here: PRG tags are 0 and 1, CHR tags 0 to 7.
        cartridge((*d)->number, 16, 8);
        // The step of 1015 is odd, so successive writes vary the low address bits that many boards
        // decode as well as the page. Starting at $4100 keeps clear of $4016, so the writes all go
        // to the board's list, with every value bit set to ask for high bank numbers.
        for (uint32_t a = 0x4100; a < 0x10000; a += 0x3F7) write(a, 0xFF);
        for (int i = 0; i < 4; ++i) EXPECT_LE(prg_tag(0x8000 + 0x2000 * uint32_t(i)), 1) << (*d)->number;
        for (int i = 0; i < 8; ++i) EXPECT_LT(chr_tag(i), 8) << (*d)->number;
    }
}

TEST_F(NesBoards, Mmc1ResetWriteKeepsTheOtherWindowFixed) {
    cartridge(1, 256, 128);
    // Bits 2-3 of the control value choose the PRG mode. 0x0E has 3 there: $8000 switches and the
    // last bank stays at $C000. Register value 5 then shows tags 10 and 11.
    write(serial(0x8000, 0x0E) + serial(0xE000, 5));  // 16 KB at $8000
    EXPECT_EQ(prg_tag(0x8000), 10);
    EXPECT_EQ(prg_tag(0xC000), 30);
    // 0x0A has 2 in bits 2-3, which swaps the roles: the first bank is fixed at $8000 and bank 6
    // (tag 12) appears at $C000.
    write(serial(0x8000, 0x0A) + serial(0xE000, 6));  // 16 KB at $C000
    EXPECT_EQ(prg_tag(0x8000), 0);
    EXPECT_EQ(prg_tag(0xC000), 12);
    // The reset sets bits 2-3 of the control register, turning 0x0A into 0x0E, and leaves the PRG
    // register at 6. Tag 12 therefore moves from $C000 to $8000 and the last bank returns.
    write(0x8000, 0x80);  // back to 16 KB at $8000 with the stored PRG register
    EXPECT_EQ(prg_tag(0x8000), 12);
    EXPECT_EQ(prg_tag(0xC000), 30);
    // The snapshot shows that the registers themselves agree with the windows: entry 0 is the
    // control value after the reset, entry 3 the PRG bank.
    nes_mapper_snapshot s{};
    mmc->descriptor->state_get(&s);
    EXPECT_EQ(s.board[0], 0x0E);
    EXPECT_EQ(s.board[3], 6);
}

TEST_F(NesBoards, ChrLatchesFollowFetchedTilesAndDataReads) {
    for (int mapper : {9, 10}) {
        cartridge(mapper, 128, 128);
        // Each 4 KB table has a $FD and a $FE register. $B000 and $C000 serve the table at $0000
        // (tags 12 and 20), $D000 and $E000 the one at $1000 (tags 24 and 28).
        write({{0xB000, 3}, {0xC000, 5}, {0xD000, 6}, {0xE000, 7}});
        nes_ppu* ppu = nes_ppu_live();
        // An ASSERT, because the test calls through this pointer next.
        ASSERT_NE(ppu->latch_hook, nullptr);
        // Bank 5 from $C000 shows, so the latch starts at $FE.
        EXPECT_EQ(chr_tag(0), 20);
        ppu->latch_hook(0x0000, 0xFD);  // a $FD tile fetched from the $0000 table
        EXPECT_EQ(chr_tag(0), 12);
        EXPECT_EQ(chr_tag(4), 28) << "the other table keeps its latch";
        ppu->latch_hook(0x0000, 0x42);  // other tiles leave it
        EXPECT_EQ(chr_tag(0), 12);
        // Bank 9 is stored but stays hidden until the latch returns to $FE; the read of $0FE8
        // below brings it up as tag 36.
        write(0xC000, 9);  // the $FE register while the latch holds $FD: not seen yet
        EXPECT_EQ(chr_tag(0), 12);
        // Reads of a tile's second plane through $2007 flip the latch, as fetches do.
        nes_ppu_write(0x2006, 0x0F);
        // The second write completes the address $0FE8. Bits 4-11 give tile $FE and bit 3 selects
        // its second plane.
        nes_ppu_write(0x2006, 0xE8);
        // The value read does not matter; the access itself flips the latch.
        nes_ppu_read(0x2007);
        EXPECT_EQ(chr_tag(0), 36);
        nes_ppu_write(0x2006, 0x1F);
        // $1FD8 is the second plane of tile $FD in the $1000 table, so this flips the other latch
        // and shows bank 6, tag 24.
        nes_ppu_write(0x2006, 0xD8);
        nes_ppu_read(0x2007);
        EXPECT_EQ(chr_tag(4), 24);
        nes_mapper_snapshot s{};
        mmc->descriptor->state_get(&s);
        // Entries 0 and 1 are the two latches as the reads left them, and entry 3 is the $C000
        // register with its late value 9.
        EXPECT_EQ(s.board[0], 0xFE);
        EXPECT_EQ(s.board[1], 0xFD);
        EXPECT_EQ(s.board[3], 9);
    }
}

// Name tables on this board can point into CHR ROM, so a $2007 write there must be discarded,
// while the same write reaches console RAM once that is mapped back.
TEST_F(NesBoards, NamcoNameTablesNeverWriteRomAndUseRamWithoutChrRom) {
    cartridge(19, 128, 128);
    write(0xC000, 0x05);  // name table 0 shows CHR ROM page 5
    nes_ppu_write(0x2006, 0x20);
    nes_ppu_write(0x2006, 0x10);
    nes_ppu_write(0x2007, 0x77);
    // PPU address $2010 is offset 0x10 of name table 0, which shows page 5. The byte must still be
    // that page's tag and not 0x77.
    EXPECT_EQ(chr_rom[5 * 1024 + 0x10], 5) << "the ROM stays unwritten";
    write(0xC000, 0xE0);  // back to the console's buffer 0, writable
    nes_ppu_write(0x2006, 0x20);
    nes_ppu_write(0x2006, 0x10);
    nes_ppu_write(0x2007, 0x77);
    EXPECT_EQ(nes_ppu_live()->nametable_ram[0x10], 0x77);
    // With 8 KB of CHR RAM the page number wraps at 8: 0x0B is 11, which becomes page 3, letter
    // 'd'. The other three name tables keep the power-on layout "0011".
    cartridge(19, 128, 0);  // CHR RAM: small values take its pages
    write(0xC800, 0x0B);
    EXPECT_EQ(mirroring(), "0d11");
}

// Counter boards: the lines (0 = the first after the writes) whose hook raised
// the IRQ, with the CPU running NOPs for 114 cycles a line with interrupts masked.
class NesBoardIrq : public NesBoards {
protected:
    // Plays the machine's line loop by hand: for each line the board's hook, then 114 CPU cycles,
    // then a look at the mapper's IRQ bit. It returns offsets from the first line run, not
    // scanline numbers. The caller must have filled PRG with NOPs.
    std::vector<int> run_lines(int lines, int first_line = 0) {
        std::vector<int> hits;
        nes_cpu c = regs();
        // With interrupts masked a raised IRQ stays pending, where it can be seen, and the CPU
        // does not jump to a handler.
        c.p |= NES_FLAG_I;
        c.pc = 0x8000;
        c.irq_pending = 0;
        c.burn = 0;
        nes_cpu_context_set(&c);
        for (int i = 0; i < lines; ++i) {
            // Wraps at the end of the frame, so a run may start late in one frame and go on into
            // the next.
            const int line = (first_line + i) % NES_LINES;
            nes_machine_get()->scanline = line;
            nes_machine_get()->fraction = 0;
            if (mmc->descriptor->hblank) mmc->descriptor->hblank(line >= 241);
            nes_cpu_execute(114);
            nes_cpu c2 = regs();
            // Checked after the CPU has run, so an IRQ raised during the line's cycles counts as
            // well as one raised directly in the hook.
            if (c2.irq_pending & NES_IRQ_MAPPER) hits.push_back(i);
            // Clears the bit so that a hit on the next line means a new IRQ and not the same one
            // still pending.
            nes_cpu_irq_ack(NES_IRQ_MAPPER);
            // Read again after the acknowledge: the earlier copy still has the pending bit, and
            // writing it back would raise the IRQ once more.
            c2 = regs();
            // 114 cycles are 57 two-cycle NOPs. Going back to $8000 on each line keeps a long run
            // inside the NOP-filled PRG.
            c2.pc = 0x8000;
            nes_cpu_context_set(&c2);
        }
        return hits;
    }
    // The default control value puts sprites in the $1000 table and the background at $0000, so
    // PPU address line A12 rises once a line at the sprite fetches. That rise is what clocks
    // MMC3's counter.
    void rendering(bool on, uint8_t control = 0x08) {
        nes_ppu_write(0x2000, control);
        nes_ppu_write(0x2001, on ? 0x18 : 0);
        nes_ppu_live()->in_vblank = 0;
    }
};

TEST_F(NesBoardIrq, CounterBoardsRaiseAtTheirLines) {
    struct irq_case {
        int mapper;
        const char* what;
        writes_t writes;
        bool render;
        int lines;
        std::vector<int> expected;
    } cases[] = {
        {4,
         "MMC3 latch 3: the fourth line, then every fourth",
         {{0xC000, 3}, {0xC001, 0}, {0xE001, 0}},
         true,
         12,
         {3, 7, 11}},
        {4, "MMC3 latch 0: every line", {{0xC000, 0}, {0xC001, 0}, {0xE001, 0}}, true, 3, {0, 1, 2}},
        {4, "MMC3 with rendering off: no line counts", {{0xC000, 0}, {0xC001, 0}, {0xE001, 0}}, false, 8, {}},
        {4, "MMC3 disabled", {{0xC000, 1}, {0xC001, 0}, {0xE000, 0}}, true, 8, {}},
        {64, "RAMBO-1 latch 3: every fourth line", {{0xC000, 3}, {0xC001, 0}, {0xE001, 0}}, true, 12, {3, 7, 11}},
        {21,
         "VRC4 latch 250, $F001 = 3: the sixth line, then every sixth",
         {{0xF000, 0xA}, {0xF002, 0xF}, {0xF001, 3}},
         false,
         18,
         {5, 11, 17}},
        {23, "VRC2 B counts as VRC4", {{0xF000, 0xA}, {0xF004, 0xF}, {0xF008, 3}}, false, 12, {5, 11}},
        {24, "VRC6 $F001 = 2: one IRQ, then disabled", {{0xF000, 250}, {0xF001, 2}}, false, 18, {5}},
        {85, "VRC7 keeps its enable", {{0xE010, 250}, {0xF000, 2}}, false, 12, {5, 11}},
        {40, "SMB 2j: 36 lines after $A000, once", {{0x8000, 0}, {0xA000, 0}}, false, 80, {35}},
        {5, "MMC5 line 100", {{0x5203, 100}, {0x5204, 0x80}}, false, 262, {100}},
        {16, "Bandai: 200 CPU cycles", {{0x800B, 200}, {0x800C, 0}, {0x800A, 1}}, false, 8, {2}},
        {18,
         "Jaleco: the reload in lines of 114 cycles",
         {{0xE000, 6}, {0xE001, 5}, {0xE002, 1}, {0xF001, 1}},
         false,
         8,
         {2}},
        {19, "Namco 106: counts CPU cycles up to $7FFF", {{0x5000, 0xD3}, {0x5800, 0xFE}}, false, 8, {3}},
    };
    for (const auto& c : cases) {
        // The last argument fills PRG with NOPs for run_lines(). The new cartridge also drops the
        // counters of the previous row.
        cartridge(c.mapper, 128, 128, 0, 0, 0xEA);
        // cartridge() does not touch the PPU's rendering registers, so each row sets them itself,
        // on or off.
        rendering(c.render);
        write(c.writes);
        EXPECT_EQ(run_lines(c.lines), c.expected) << c.mapper << " " << c.what;
    }
    // MMC5: the status reads $40 from then on.
    cartridge(5, 128, 128, 0, 0, 0xEA);
    // Looks up the board's own read handler for $5204, so the status is read without running a CPU
    // program.
    for (const nes_handler* h = mmc->descriptor->reads; h->first != NES_HANDLER_END; ++h)
        if (0x5204 >= h->first && 0x5204 <= h->last) {
            EXPECT_EQ(h->read(0x5204), 0);
            write({{0x5203, 3}, {0x5204, 0x80}});
            run_lines(5);
            EXPECT_EQ(h->read(0x5204), 0x40);
            // The second read shows that the first did not clear the status.
            EXPECT_EQ(h->read(0x5204), 0x40);
        }
}

TEST_F(NesBoardIrq, Mmc3CountsA12RisesFromTheCpuAndTheSpriteFetchDot) {
    cartridge(4, 128, 128, 0, 0, 0xEA);
    // With rendering off the PPU makes no fetches, so A12 moves just when the CPU sets the PPU
    // address.
    rendering(false);
    write({{0xC000, 2}, {0xC001, 0}, {0xE001, 0}});
    // Points the PPU address at $1000 or $0000, which differ in A12. Both halves are written each
    // time, so the first/second write toggle of $2006 stays in step.
    auto a12 = [](int high) {
        nes_ppu_write(0x2006, high ? 0x10 : 0x00);
        nes_ppu_write(0x2006, 0x00);
    };
    nes_cpu c = regs();
    c.p |= NES_FLAG_I;
    nes_cpu_context_set(&c);
    // The first rise loads the latch value and does not count down, so with latch 2 the IRQ comes
    // on the third rise.
    a12(1);  // reload to 2
    a12(0);
    a12(1);  // 1
    // The address is $1000 already, so this is no rising edge. Had it counted, the counter would
    // be 0 and the next check would find an IRQ.
    a12(1);  // no change of A12: no clock
    EXPECT_FALSE(regs().irq_pending & NES_IRQ_MAPPER);
    a12(0);
    a12(1);  // 0: the IRQ
    EXPECT_TRUE(regs().irq_pending & NES_IRQ_MAPPER);
    write(0xE000, 0);  // acknowledged
    EXPECT_FALSE(regs().irq_pending & NES_IRQ_MAPPER);

    // Rendering: the clock comes at dot 260 of the line, not at its start.
    cartridge(4, 128, 128, 0, 0, 0xEA);
    rendering(true);
    // With latch 0 the very first clock raises the IRQ, so the moment it appears is the moment of
    // the clock.
    write({{0xC000, 0}, {0xC001, 0}, {0xE001, 0}});
    c = regs();
    c.p |= NES_FLAG_I;
    c.pc = 0x8000;
    c.burn = 0;
    nes_cpu_context_set(&c);
    nes_machine_get()->scanline = 10;
    nes_machine_get()->fraction = 0;
    // Called by hand for one visible line; the hook must not raise the IRQ itself, just leave it
    // to come due while the CPU runs.
    mmc->descriptor->hblank(0);
    // The PPU draws three dots per CPU cycle: 84 cycles reach dot 252, short of 260. The 4 cycles
    // after that reach dot 264, past it. NOPs take two cycles, so both counts are met exactly.
    nes_cpu_execute(84);
    EXPECT_FALSE(regs().irq_pending & NES_IRQ_MAPPER);
    nes_cpu_execute(4);
    EXPECT_TRUE(regs().irq_pending & NES_IRQ_MAPPER);
}

}  // namespace
