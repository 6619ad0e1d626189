"""The c_cc module: compiling, calling functions with int and buffer
arguments, run errors, closing."""
import array
import gc
import threading

import pytest

import c_cc

SOURCE = """
int counter;
int add(int a, int b) { return a + b; }
int second(int a, int b) { return b; }
int poke(char *p, int n) { p[0] = n; return p[1]; }
int poke_second(int a, char *p) { p[0] = a; return 0; }
int sum_words(int *w, int n) { int s = 0; int i; for (i = 0; i < n; i++) s += w[i]; return s; }
int null_store() { int *p = 0; *p = 1; return 0; }
int read_at(int a) { int *p = a; return *p; }
int forever() { while (1) { } return 0; }
int count() { counter++; return counter; }
int six(int a, int b, int c, int d, int e, int f) { return a + b * 2 + c * 3 + d * 4 + e * 5 + f * 6; }
int negative() { return -5; }
"""


@pytest.fixture
def prog():
    p = c_cc.compile(SOURCE)
    yield p
    p.close()


def test_module_constants():
    assert c_cc.native() is False
    assert c_cc.params() == (
        "P_OSC", "P_NOTE_ON", "P_RELEASED", "P_T", "P_SR", "P_STEP", "P_PHASE", "P_FREQ", "P_NOTE",
        "P_VEL", "P_AMP0", "P_AMP", "P_AMP_INC", "P_DUTY", "P_PAN", "P_FEEDBACK", "P_FILTER_FREQ",
        "P_RESONANCE", "P_PRESET", "P_BUS")
    assert c_cc.helpers() == ("isin", "icos", "fxmul", "irand", "isqrt")
    assert c_cc.SLOTS == 4
    assert not hasattr(c_cc, "Program")


def test_symbols_and_size(prog):
    assert prog.symbols() == ("add", "second", "poke", "poke_second", "sum_words", "null_store",
                              "read_at", "forever", "count", "six", "negative")
    code, globals_bytes, image = prog.size()
    assert globals_bytes == 4
    assert code < image and image % 4 == 0


def test_source_as_bytes_and_empty_source():
    p = c_cc.compile(b"int f(int x) { return x * 3; }")
    assert p.call("f", 14) == 42
    empty = c_cc.compile("")
    assert empty.symbols() == ()
    with pytest.raises(KeyError):
        empty.call("f")
    with pytest.raises(TypeError):
        c_cc.compile(42)


@pytest.mark.parametrize("source, message", [
    ("int f() {\n  return 1;\n}\nint g() { return y; }", "line 4: undefined variable: y"),
    ("int f() { return 1 }", "line 1: expected ';', got '}'"),
    ("int f() { return missing(); }", "undefined function: missing"),
    ("int f() { return 1; }\nint f() { return 2; }", "line 2: function defined twice: f"),
])
def test_compile_errors(source, message):
    with pytest.raises(ValueError) as err:
        c_cc.compile(source)
    assert str(err.value) == message


@pytest.mark.parametrize("source, message", [
    ("int\u00a0x;", "line 1: expected a name, got '\\xc2'"),
    ("int f() { return a \u2264 b; }", "line 1: undefined variable: a"),
    ("int \u00b5s;", "line 1: expected a name, got '\\xc2'"),
    ("int f\u00e9() { return 1; }", "line 1: expected ';', got '\\xc3'"),
    (b"int f() { return 1 \xff 2; }", "line 1: expected ';', got '\\xff'"),
])
def test_compile_errors_quote_other_bytes_as_escapes(source, message):
    with pytest.raises(ValueError) as err:
        c_cc.compile(source)
    assert str(err.value) == message


def test_missing_name_that_is_not_utf8(prog):
    with pytest.raises(KeyError) as err:
        prog.call("f\udc80")
    assert err.value.args[0] == "no function f\udc80 in this program"


def test_int_arguments(prog):
    assert prog.call("add", 40, 2) == 42
    assert prog.call("negative") == -5
    # Big ints keep their low 32 bits; the result is signed.
    assert prog.call("add", 0x1_0000_0005, 0) == 5
    assert prog.call("add", 0x7FFFFFFF, 1) == -0x80000000
    assert prog.call("add", -1, True) == 0
    assert prog.call("six", 1, 2, 3, 4, 5, 6) == 91


def test_buffer_positions(prog):
    buf = bytearray(b"\x00\x09")
    # An int in first position still uses up that position's address.
    assert prog.call("second", 5, buf) == 0x20000000
    assert prog.call("second", buf, buf) == 0x20000000
    assert prog.call("poke", buf, 77) == 9
    assert buf[0] == 77
    # A writable view maps the memory under it.
    assert prog.call("poke_second", 5, memoryview(buf)[1:]) == 0
    assert buf == bytearray(b"\x4d\x05")
    words = array.array("i", [10, -20, 30])
    assert prog.call("sum_words", words, 3) == 20


def test_read_only_buffer_store_fails(prog):
    with pytest.raises(RuntimeError) as err:
        prog.call("poke_second", 1, b"abc")
    assert str(err.value) == "bad memory write at 0x20000000"
    # Read-only buffers can still be read.
    assert prog.call("poke", bytearray(b"xy"), 1) == ord("y")


def test_argument_errors(prog):
    with pytest.raises(TypeError):
        prog.call("add", 1.5, 2)
    with pytest.raises(TypeError):
        prog.call("add", 1, 2, 3, 4, 5, 6, 7)
    with pytest.raises(TypeError):
        prog.call()
    with pytest.raises(TypeError):
        prog.call("add", a=1)
    with pytest.raises(KeyError) as err:
        prog.call("nothing", 1)
    assert err.value.args[0] == "no function nothing in this program"
    with pytest.raises(KeyError):
        prog.call(b"add", 1, 2)


@pytest.mark.parametrize("name, args, message", [
    ("null_store", (), "bad memory write"),
    ("read_at", (0x10000004,), "bad memory read at 0x10000004"),
    ("read_at", (0x000FFFFE,), "bad memory read at 0x000ffffe"),
    ("forever", (), "ran too long (a loop that never ends?)"),
])
def test_run_errors(prog, name, args, message):
    with pytest.raises(RuntimeError) as err:
        prog.call(name, *args)
    assert str(err.value) == message
    # The program stays usable.
    assert prog.call("add", 1, 2) == 3


def test_read_past_a_buffer(prog):
    with pytest.raises(RuntimeError) as err:
        prog.call("sum_words", array.array("i", [1, 2]), 3)
    assert str(err.value) == "bad memory read at 0x10000008"


def test_globals_persist(prog):
    assert [prog.call("count") for _ in range(3)] == [1, 2, 3]
    other = c_cc.compile(SOURCE)
    assert other.call("count") == 1
    other.close()


def test_close(prog):
    prog.close()
    prog.close()
    with pytest.raises(ValueError) as err:
        prog.call("add", 1, 2)
    assert str(err.value) == "program was closed"


def test_finaliser_closes():
    p = c_cc.compile("int f() { return 1; }")
    p.__del__()
    with pytest.raises(ValueError):
        p.call("f")
    # Collected programs free their memory: many of them in a row stay cheap.
    for _ in range(2000):
        c_cc.compile("int big[4000]; int f() { return big[1]; }").call("f")
    gc.collect()


def test_program_type_cannot_be_made():
    p = c_cc.compile("int f() { return 1; }")
    with pytest.raises(TypeError):
        type(p)()


class ClosingName(str):
    """A function name whose comparison closes the program it is looked up in."""

    def __new__(cls, text, prog):
        name = super().__new__(cls, text)
        name.prog = prog
        return name

    def __eq__(self, other):
        self.prog.close()
        return str.__eq__(self, other)

    __hash__ = str.__hash__


def test_name_that_closes_the_program_while_it_is_looked_up(prog):
    with pytest.raises(ValueError, match="^program was closed$"):
        prog.call(ClosingName("add", prog), 1, 2)
    other = c_cc.compile(SOURCE)
    with pytest.raises(ValueError, match="^program was closed$"):
        c_cc.osc(other, ClosingName("add", other))
    assert c_cc.osc_stats(0)[0] is False


def test_deep_nesting_compiles_on_any_interpreter_thread():
    deep = "int f(int x) { return " + "(" * 2000 + "x" + ")" * 2000 + "; }"
    chain = "int f(int a) { int r; r = -1; if (a == 0) r = 0;" + "".join(
        f" else if (a == {i}) r = {i};" for i in range(1, 1000)) + " return r; }"
    too_deep = "int f() { return " + "(" * 100000 + "1" + ")" * 100000 + "; }"
    results = []

    def run():
        results.append(c_cc.compile(deep).call("f", 9))
        results.append(c_cc.compile(chain).call("f", 998))
        with pytest.raises(ValueError, match="^line 1: nested too deeply$"):
            c_cc.compile(too_deep)
        results.append("refused")

    run()
    t = threading.Thread(target=run)
    t.start()
    t.join()
    assert results == [9, 998, "refused"] * 2
