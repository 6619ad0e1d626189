// The debug dump ('D' and c_yva.dump_state): sets the one-shot debug flag and prints
// the queue and the engine state to stderr.
#pragma once

void yva_debug_dump(int level);
