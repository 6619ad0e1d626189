// Linking: link table, code, strings and globals into one image, the link
// loads patched, helpers resolved by name, and the symbol table.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cc_helpers.h"
#include "cc_internal.h"

namespace {

// Lays a compiled unit out as one image in the order link table, code, strings, globals, each
// starting on a multiple of 4. cc_compile joins prelude and source and has cc_compile_unit compile
// them; cc_link then writes one absolute address per link entry, patches the loads that read those
// entries and copies code and strings in. It frees the compiler state on every way out and, when
// it fails, leaves the program zeroed.
uint32_t align4(uint32_t n) { return (n + 3) & ~3u; }

void put32(uint8_t* p, uint32_t word) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(word >> (8 * i));
}

uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

void cc_program_free(cc_program* program) {
    std::free(program->image);
    std::free(program->ram);
    std::memset(program, 0, sizeof *program);
}

int cc_link(cc_program* out, char* error) {
    std::memset(out, 0, sizeof *out);
    cc_state& s = *cc_s;
    uint32_t n = static_cast<uint32_t>(s.link_count);
    uint32_t code_start = 4 * n;
    uint32_t strings_at = align4(code_start + s.code_len);
    uint32_t globals_at = align4(strings_at + s.strings_len);
    uint32_t image_bytes = globals_at + align4(s.globals_size);

    // An empty image still asks for 4 bytes, so that null can only mean out of memory.
    out->image = static_cast<uint8_t*>(cc_calloc(image_bytes ? image_bytes : 4));
    out->ram = static_cast<uint8_t*>(cc_calloc(CC_RAM_BYTES));
    if (!out->image || !out->ram) {
        cc_program_free(out);
        cc_state_free();
        std::snprintf(error, CC_ERROR_BYTES, "no memory for the program");
        return CC_NO_MEMORY;
    }

    for (uint32_t i = 0; i < n; i++) {
        const cc_link_entry& link = s.links[i];
        uint32_t address = 0;
        switch (link.kind) {
            case CC_LINK_STRING: address = CC_IMAGE_BASE + strings_at + static_cast<uint32_t>(link.value); break;
            case CC_LINK_GLOBAL: address = CC_IMAGE_BASE + globals_at + static_cast<uint32_t>(link.value); break;
            default: {
                // Here value is a function index. A negative body means the source never defined
                // the function, so its name is looked up among the helpers; helper 3 gets
                // CC_HELPER_BASE + 12.
                const cc_func& f = s.funcs[link.value];
                if (f.body >= 0) {
                    address = CC_IMAGE_BASE + code_start + static_cast<uint32_t>(f.body);
                    break;
                }
                int helper = cc_helper_find(s.names + f.name);
                if (helper < 0) {
                    // The name lies in the compiler state, so the message must be written before
                    // cc_state_free.
                    std::snprintf(error, CC_ERROR_BYTES, "undefined function: %s", s.names + f.name);
                    cc_program_free(out);
                    cc_state_free();
                    return CC_ERROR;
                }
                address = CC_HELPER_BASE + 4 * static_cast<uint32_t>(helper);
            }
        }
        put32(out->image + 4 * i, address);
    }

    for (int i = 0; i < s.load_count; i++) {
        const cc_link_load& load = s.loads[i];
        // Distance from the auipc to its table slot, negative because the table precedes the code.
        // Adding 0x800 rounds hi so that lo fits the signed 12 bits of lw: for d = -2052, hi is
        // -4096 and lo is 2044.
        int32_t d = static_cast<int32_t>(4 * load.link) - static_cast<int32_t>(code_start + load.site);
        uint32_t hi = (static_cast<uint32_t>(d) + 0x800u) & 0xFFFFF000u;
        int32_t lo = static_cast<int32_t>(static_cast<uint32_t>(d) - hi);
        uint8_t* auipc = s.code + load.site;
        // ORing works only while the immediate fields are still zero, so a site can be patched
        // once, and it must happen before the code is copied into the image.
        put32(auipc, get32(auipc) | hi);
        put32(auipc + 4, get32(auipc + 4) | (static_cast<uint32_t>(lo) & 0xFFFu) << 20);
        if (cc_trace_hook) {
            cc_trace_hook(cc_insn{load.site, CC_AUIPC, load.rd, 0, 0, static_cast<int32_t>(hi)});
            cc_trace_hook(cc_insn{load.site + 4, CC_LW, load.rd, load.rd, 0, lo});
        }
    }

    std::memcpy(out->image + code_start, s.code, s.code_len);
    std::memcpy(out->image + strings_at, s.strings, s.strings_len);

    for (int i = 0; i < s.func_count; i++) {
        const cc_func& f = s.funcs[i];
        if (f.body < 0) continue;
        cc_symbol& sym = out->symbols[out->symbol_count++];
        std::snprintf(sym.name, sizeof sym.name, "%s", s.names + f.name);
        // An offset into the image, not an address: with 3 links, a body at 40 gives 12 + 40 = 52.
        sym.entry = static_cast<int32_t>(code_start) + f.body;
    }
    out->image_bytes = image_bytes;
    out->code_bytes = s.code_len;
    out->globals_bytes = s.globals_size;
    out->link_count = n;
    out->strings_offset = strings_at;
    out->globals_offset = globals_at;
    cc_state_free();
    return CC_OK;
}

int cc_compile(const char* source, size_t length, cc_program* out, char* error) {
    std::memset(out, 0, sizeof *out);
    cc_sine_init();
    const void* nul = std::memchr(source, 0, length);
    if (nul) length = static_cast<size_t>(static_cast<const char*>(nul) - source);
    // The extra byte, zeroed by the allocator, is the NUL that ends the text for the lexer.
    char* text = static_cast<char*>(cc_calloc(CC_PRELUDE_LENGTH + length + 1));
    if (!text) {
        std::snprintf(error, CC_ERROR_BYTES, "no memory to compile");
        return CC_NO_MEMORY;
    }
    std::memcpy(text, cc_prelude, CC_PRELUDE_LENGTH);
    std::memcpy(text + CC_PRELUDE_LENGTH, source, length);
    int result = cc_compile_unit(text, error);
    std::free(text);
    if (result != CC_OK) return result;
    return cc_link(out, error);
}

int32_t cc_entry_find(const cc_program* program, const char* name) {
    for (int i = 0; i < program->symbol_count; i++)
        if (std::strcmp(program->symbols[i].name, name) == 0) return program->symbols[i].entry;
    // Callers must test for a negative result: 0 is a valid entry when the image has no links and
    // the function comes first in the code.
    return -1;
}
