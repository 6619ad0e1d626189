// Compiling a program and running its functions in the interpreter, as a
// direct call does: the program's RAM as the stack, the image, then buffers.
#pragma once

#include <string>
#include <vector>

#include "cc_test_util.h"
#include "rv32_code.h"
#include "rv32_vm.h"

struct loaded : compiled {
    cc_code* code = nullptr;
    cc_machine machine{};
    ~loaded() { cc_code_free(code); }

    // Runs `name` with argument words; buffers are mapped at
    // CC_BUFFER_BASE * (k + 1) in the order given. Failure of the test when
    // the function is missing.
    uint32_t call(const char* name, std::vector<uint32_t> args = {}, uint64_t budget = 400000000,
                  std::vector<std::vector<uint8_t>*> buffers = {}) {
        cc_machine_init(&machine, program.ram, CC_RAM_BYTES, program.image, program.image_bytes, code);
        for (size_t k = 0; k < buffers.size(); k++)
            cc_machine_map(&machine, CC_BUFFER_BASE * static_cast<uint32_t>(k + 1),
                           static_cast<uint32_t>(buffers[k]->size()), buffers[k]->data(), true);
        int32_t entry = cc_entry_find(&program, name);
        if (entry < 0) {
            machine.error = "no such function";
            return 0;
        }
        return cc_vm_run(&machine, CC_IMAGE_BASE + static_cast<uint32_t>(entry), args.data(),
                         static_cast<int>(args.size()), budget);
    }
};

// Compiles and decodes; the result is CC_OK or the compiler's.
inline void load_into(loaded& l, const std::string& source, bool decode = true) {
    compile_into(l, source);
    if (l.result == CC_OK && decode) l.code = cc_program_decode(&l.program);
}
