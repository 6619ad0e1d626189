// The raise helpers hand every message to Python, whatever bytes it holds.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "native.h"

namespace {

namespace py = pybind11;

// Holds copies in C++ strings, so the result stays usable after the Python exception object is
// released.
struct raised {
    std::string type;
    std::string text;
};

// Runs `raise_it`, which must raise, and returns the Python exception's type
// name and str().
template <typename F>
raised catch_python(F raise_it) {
    try {
        raise_it();
    } catch (py::error_already_set& e) {
        // Only Python errors are caught here; any other C++ exception leaves the helper and fails
        // the test.
        return {py::str(e.type().attr("__name__")), py::str(e.value())};
    }
    // A call that raises nothing yields a type name no check expects, so the comparison fails with
    // a readable message.
    return {"(nothing raised)", ""};
}

}  // namespace

TEST(PortRaise, EveryByteReachesPython) {
    // Must be alive before the first raise and outlast every Python object made below.
    py::scoped_interpreter python;
    struct {
        const char* message;
        // Valid UTF-8 passes unchanged, while each undecodable byte becomes a visible escape: the
        // lone C2 is followed by a quote instead of a continuation byte, so it shows as four
        // characters.
        const char* shown;
    } cases[] = {
        {"plain text", "plain text"},
        {"caf\xc3\xa9 is UTF-8", "caf\xc3\xa9 is UTF-8"},
        {"got '\xc2' alone", "got '\\xc2' alone"},
        {"\xff\xfe bytes", "\\xff\\xfe bytes"},
        {"cut short \xe2\x89", "cut short \\xe2\\x89"},
        {"", ""},
    };
    for (const auto& c : cases) {
        raised v = catch_python([&] { port::raise_value_error(c.message); });
        EXPECT_EQ(v.type, "ValueError");
        EXPECT_EQ(v.text, c.shown) << c.message;
    }
    // 80 is a continuation byte with no lead byte, so it is invalid alone and must come out
    // escaped.
    EXPECT_EQ(catch_python([] { port::raise_type_error("t\x80"); }).text, "t\\x80");
    EXPECT_EQ(catch_python([] { port::raise_runtime_error("r\x80"); }).type, "RuntimeError");
    EXPECT_EQ(catch_python([] { port::raise_index_error("i\x80"); }).text, "i\\x80");
    EXPECT_EQ(catch_python([] { port::raise_not_implemented("n\x80"); }).text, "n\\x80");
    raised memory = catch_python([] { port::raise_memory_error("m\x80"); });
    EXPECT_EQ(memory.type, "MemoryError");
    EXPECT_EQ(memory.text, "m\\x80");
}
