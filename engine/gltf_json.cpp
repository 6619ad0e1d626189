// The loader's JSON tokenizer: one pass over the JSON chunk into a single
// token array, and lookups that scan tokens linearly. The text is not
// NUL-terminated; nothing reads outside [0, length).
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "gltf.h"

namespace {

constexpr const char* bad_json = "bad glTF JSON";

bool ends_primitive(char c) {
    return c == ',' || c == ']' || c == '}' || c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// parent is the innermost open container, or a key still waiting for its value. In {"a":1} the
// object is token 0, the key is token 1 with parent 0, and the number is token 2 with parent 1;
// value_done then moves parent back to 0.
struct tokenizer {
    surf_json_doc* doc;
    int32_t capacity;
    int32_t parent = -1;

    surf_json_token* at(int32_t i) { return &doc->tokens[i]; }

    // A new token under the current parent, which gains a child.
    int32_t add(uint8_t type, int32_t start, int32_t end) {
        // A full array is reported as -1, which the tokenizer loop turns into a JSON error; the
        // array is not grown.
        if (doc->count >= capacity) return -1;
        const int32_t i = doc->count++;
        *at(i) = {type, start, end, 0, parent};
        if (parent >= 0) ++at(parent)->size;
        return i;
    }

    // After a value: a key whose value this was hands back to its object.
    void value_done() {
        if (parent >= 0 && at(parent)->type == SURF_JSON_STRING) parent = at(parent)->parent;
    }
};

}  // namespace

const char* surf_json_tokenize(surf_json_doc* doc) {
    // Cleared first so that the caller can free tokens after a failure too.
    doc->tokens = nullptr;
    doc->count = 0;
    if (doc->length <= 0) return bad_json;
    // Well-formed JSON spends about two bytes or more on a token, as in [1,1,1] with 7 bytes and 4
    // tokens, so half the length plus some slack is enough without reallocation.
    const int64_t capacity = int64_t{doc->length} / 2 + 64;
    doc->tokens = static_cast<surf_json_token*>(std::malloc(size_t(capacity) * sizeof(surf_json_token)));
    if (!doc->tokens) return "out of memory";

    tokenizer t{doc, int32_t(capacity)};
    const char* s = doc->json;
    const int32_t n = doc->length;
    for (int32_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == '{' || c == '[') {
            // The end stays -1 until the closing bracket is met.
            const int32_t k = t.add(c == '{' ? SURF_JSON_OBJECT : SURF_JSON_ARRAY, i, -1);
            if (k < 0) return bad_json;
            t.parent = k;
        } else if (c == '}' || c == ']') {
            if (t.parent < 0) return bad_json;
            surf_json_token* open = t.at(t.parent);
            // A key without a value also fails here: parent is then a string, which matches
            // neither bracket.
            if (open->type != (c == '}' ? SURF_JSON_OBJECT : SURF_JSON_ARRAY)) return bad_json;
            open->end = i + 1;
            t.parent = open->parent;
            t.value_done();
        } else if (c == '"') {
            // A backslash takes the next byte with it, so an escaped quote does not end the
            // string. j can land past n this way, hence the >= test below.
            int32_t j = i + 1;
            while (j < n && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
            if (j >= n) return bad_json;
            const int32_t k = t.add(SURF_JSON_STRING, i + 1, j);
            if (k < 0) return bad_json;
            if (t.parent >= 0 && t.at(t.parent)->type == SURF_JSON_OBJECT)
                t.parent = k;  // a key: its value comes next
            else
                t.value_done();
            i = j;
        } else if (c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n') {
            int32_t j = i;
            while (j < n && !ends_primitive(s[j])) ++j;
            if (t.add(SURF_JSON_PRIMITIVE, i, j) < 0) return bad_json;
            t.value_done();
            // Steps back so that the loop still sees the terminator, which may be a closing
            // bracket.
            i = j - 1;
        }
    }
    // parent is back at -1 only when the opened containers were closed again. Callers may then
    // take token 0 as the root object.
    if (t.parent != -1 || doc->count == 0 || doc->tokens[0].type != SURF_JSON_OBJECT) return bad_json;
    return nullptr;
}

// Relies on tokens being in text order: what lies inside tok starts before tok ends. In
// {"a":[1,2],"b":3}, skipping key 1 moves on to the array, token 2, passes tokens 3 and 4 and
// returns 5, the key b.
int32_t surf_json_skip(const surf_json_doc* doc, int32_t tok) {
    const surf_json_token* t = doc->tokens;
    // A key carries its value along.
    while (t[tok].type == SURF_JSON_STRING && tok + 1 < doc->count && t[tok + 1].parent == tok) ++tok;
    int32_t next = tok + 1;
    while (next < doc->count && t[next].start < t[tok].end) ++next;
    return next;
}

// A tok of -1 gives -1 back, so nested lookups can be chained without tests in between. When a key
// is repeated, the first one wins.
int32_t surf_json_object_get(const surf_json_doc* doc, int32_t tok, const char* key) {
    if (tok < 0 || tok >= doc->count || doc->tokens[tok].type != SURF_JSON_OBJECT) return -1;
    const surf_json_token* t = doc->tokens;
    int32_t k = tok + 1;
    for (int32_t i = 0; i < t[tok].size && k < doc->count && t[k].parent == tok; ++i) {
        if (surf_json_string_is(doc, k, key)) return k + 1 < doc->count && t[k + 1].parent == k ? k + 1 : -1;
        k = surf_json_skip(doc, k);
    }
    return -1;
}

int32_t surf_json_array_item(const surf_json_doc* doc, int32_t tok, int32_t i) {
    if (tok < 0 || tok >= doc->count || doc->tokens[tok].type != SURF_JSON_ARRAY) return -1;
    if (i < 0 || i >= doc->tokens[tok].size) return -1;
    int32_t k = tok + 1;
    // Walks from the first element on each call, so the cost grows with i; surf_json_table avoids
    // this for repeated lookups.
    for (int32_t j = 0; j < i && k < doc->count; ++j) k = surf_json_skip(doc, k);
    return k < doc->count && doc->tokens[k].parent == tok ? k : -1;
}

int32_t surf_json_array_size(const surf_json_doc* doc, int32_t tok) {
    if (tok < 0 || tok >= doc->count || doc->tokens[tok].type != SURF_JSON_ARRAY) return 0;
    return doc->tokens[tok].size;
}

bool surf_json_string_is(const surf_json_doc* doc, int32_t tok, const char* s) {
    if (tok < 0 || tok >= doc->count || doc->tokens[tok].type != SURF_JSON_STRING) return false;
    const surf_json_token& t = doc->tokens[tok];
    const size_t len = std::strlen(s);
    return size_t(t.end - t.start) == len && std::memcmp(doc->json + t.start, s, len) == 0;
}

bool surf_json_number(const surf_json_doc* doc, int32_t tok, double* out) {
    if (tok < 0 || tok >= doc->count || doc->tokens[tok].type != SURF_JSON_PRIMITIVE) return false;
    const char* first = doc->json + doc->tokens[tok].start;
    const char* last = doc->json + doc->tokens[tok].end;
    double v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    // true, false and null end here, so callers get their default for them.
    if (ec == std::errc::invalid_argument) return false;
    // from_chars leaves v unchanged on a range error, so the value has to be chosen from the text.
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, by whether
        // the magnitude is at least 1.
        const bool negative = *first == '-';
        const char* p = first + (negative ? 1 : 0);
        const char* e = p;
        while (e < end && *e != 'e' && *e != 'E') ++e;
        const bool small = (e + 1 < end && e[1] == '-') || *p == '0';
        v = small ? 0.0 : std::numeric_limits<double>::infinity();
        if (negative) v = -v;
    }
    *out = v;
    return true;
}

double surf_json_double(const surf_json_doc* doc, int32_t tok, double def) {
    double v;
    return surf_json_number(doc, tok, &v) ? v : def;
}

int32_t surf_json_int(const surf_json_doc* doc, int32_t tok, int32_t def) {
    double v;
    if (!surf_json_number(doc, tok, &v)) return def;
    // NaN fails both comparisons below, so it needs its own test. The limits are tested before the
    // cast because converting a double outside the int range is undefined.
    if (std::isnan(v)) return std::numeric_limits<int32_t>::min();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

bool surf_json_table_make(const surf_json_doc* doc, int32_t tok, surf_json_table* out) {
    *out = {nullptr, 0};
    const int32_t n = surf_json_array_size(doc, tok);
    if (n == 0) return true;
    out->tokens = static_cast<int32_t*>(std::malloc(size_t(n) * sizeof(int32_t)));
    if (!out->tokens) return false;
    out->count = n;
    // One pass of skips instead of a scan per element. n is above 0 here, so tok + 1 is the first
    // element.
    for (int32_t i = 0, k = tok + 1; i < n; ++i, k = surf_json_skip(doc, k)) out->tokens[i] = k;
    return true;
}
