#include "autocut/VisionJudge.h"

#include "moc_VisionJudge.cpp"
