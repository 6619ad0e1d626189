// Prints the synthesizer's constant tables, one per line: name, then the values.
#include <cstdio>

#include "yva_tables.h"

namespace {

template <typename T>
void line(const char* name, const T* v, int n) {
    std::printf("%s", name);
    // The cast makes each element match %d, whatever integer type T is.
    for (int i = 0; i < n; i++) std::printf(" %d", (int)v[i]);
    std::printf("\n");
}

void set(const char* name, const yva_wave_table* t) {
    // A set has no count: it ends at the entry whose length is 0, and without one the loop would
    // run past the array.
    for (; t->length; t++) {
        char label[64];
        std::snprintf(label, sizeof label, "%s:%d:%d", name, t->length, t->harmonics);
        // One value beyond length is printed too, so each table must hold length + 1 entries.
        line(label, t->table, t->length + 1);
    }
}

}  // namespace

int main() {
    line("exp2", yva_exp2_table, YVA_FN_TABLE_LEN);
    line("log2", yva_log2_table, YVA_FN_TABLE_LEN);
    line("sine", yva_sine_table, YVA_FN_TABLE_LEN);
    line("soft_clip", yva_soft_clip_table, YVA_SOFT_CLIP_LEN);
    set("saw", yva_saw_tables);
    set("sine_set", yva_sine_tables);
    set("triangle", yva_triangle_tables);
    return 0;
}
