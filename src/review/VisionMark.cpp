#include "review/VisionMark.h"

#include "moc_VisionMark.cpp"
