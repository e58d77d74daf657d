#include "ScriptedRealtimeServer.h"

#include "moc_ScriptedRealtimeServer.cpp"
