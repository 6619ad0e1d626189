// Thrown by cc_error and caught only by cc_compile_unit, which frees the state.
#pragma once

struct cc_unwind {};
