#pragma once

namespace lumvarde::support {

// Hands memory the program freed back to the system. The C library keeps freed blocks of each
// thread's heap for reuse, so a worker that parsed a long cut or decoded frames leaves the
// process that much larger long after the work's results are gone. Walks every heap: call it off
// the GUI thread, at a pause in the work rather than after every allocation.
void releaseFreedMemory();

} // namespace lumvarde::support
