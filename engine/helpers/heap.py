"""How this process's heap hands memory back to the system.

The analyses make and drop arrays of a few hundred kilobytes by the thousand. By default the C
library maps each such block afresh and unmaps it when it is freed, so every one costs its pages'
faults again; on a virtual machine that is most of the analysis's time. Blocks up to 32 MiB come
from the heap instead, and up to 64 MiB of freed heap is kept for the next ones. The peak stays
what the work needs; a step ends within seconds and hands everything back then.
"""

import ctypes

_M_TRIM_THRESHOLD = -1
_M_MMAP_THRESHOLD = -3
MMAP_THRESHOLD = 32 << 20
TRIM_THRESHOLD = 64 << 20


def reuse_freed_memory():
    """Tunes the C library's allocator as above; does nothing where it is not glibc's."""
    try:
        mallopt = ctypes.CDLL(None).mallopt
    except (OSError, AttributeError):
        return False
    mallopt.argtypes = (ctypes.c_int, ctypes.c_int)
    mallopt.restype = ctypes.c_int
    return bool(mallopt(_M_MMAP_THRESHOLD, MMAP_THRESHOLD)) and bool(mallopt(_M_TRIM_THRESHOLD, TRIM_THRESHOLD))
