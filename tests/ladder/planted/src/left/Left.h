#pragma once
#include "right/Right.h"
