#include "cut/Planted.h"

// Starts helpers.cut_decision.
void start()
{
    run(u"helpers.redact"_s);
}
