#include "LoopbackHttpServer.h"

#include "moc_LoopbackHttpServer.cpp"
