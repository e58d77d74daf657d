#include "enums/Autonomy.h"

#include "moc_Autonomy.cpp"
