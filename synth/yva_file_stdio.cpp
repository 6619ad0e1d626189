// File hooks over stdio streams, installed at every start.
#include <cstdio>

#include "yva_control.h"
#include "yva_state.h"

namespace {

// Maps the engine's file hooks onto stdio, with the FILE pointer itself as the opaque handle. The
// other hooks cast it back, so the five belong together; a failed open gives a null handle, which
// they accept and ignore.
yva_file_handle open_file(const char* path, const char* mode) { return (yva_file_handle)std::fopen(path, mode); }

// An item size of 1 makes the result a byte count.
uint32_t write_file(yva_file_handle h, const uint8_t* bytes, uint32_t length) {
    return h ? (uint32_t)std::fwrite(bytes, 1, length, (FILE*)h) : 0;
}

uint32_t read_file(yva_file_handle h, uint8_t* buffer, uint32_t length) {
    return h ? (uint32_t)std::fread(buffer, 1, length, (FILE*)h) : 0;
}

void seek_file(yva_file_handle h, uint32_t position) {
    if (h) std::fseek((FILE*)h, (long)position, SEEK_SET);
}

void close_file(yva_file_handle h) {
    if (h) std::fclose((FILE*)h);
}

}  // namespace

void yva_install_stdio_file_hooks() {
    yva_config& c = yva_global.config;
    c.file_open_hook = open_file;
    c.file_write_hook = write_file;
    c.file_read_hook = read_file;
    c.file_seek_hook = seek_file;
    c.file_close_hook = close_file;
}
