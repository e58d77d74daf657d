#include "support/FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lumvarde::support {

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace lumvarde::support
